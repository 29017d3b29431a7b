#pragma once

// A JACK server of a test's own, which the test may kill: the private
// server of bexo-test-env must outlive every test, so a test that takes a
// server away starts one of its own and points libjack at it
// for the object's life.

#include "harness/jack_world.hpp"
#include "harness/server_kind.hpp"
#include "harness/wait_for.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <jack/jack.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

/// Whether a client can be opened on the server named `name` now.
inline bool server_answers(const std::string& name) {
  jack_client_t* probe = jack_client_open(
      "bexo-faults-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName), nullptr,
      name.c_str());
  if (probe) {
    jack_client_close(probe);
  }
  return probe != nullptr;
}

/// The server, started by the constructor and, unless the test killed it
/// first, killed by the destructor.
class OwnServer {
public:
  OwnServer() : name("bexo-faults-kill-" + std::to_string(getpid())) {
    const char* before = std::getenv("JACK_DEFAULT_SERVER");
    previous = before ? before : "";
    const char* before_remote = std::getenv("PIPEWIRE_REMOTE");
    previous_remote = before_remote ? before_remote : "";
    pid = start_jack_server(name);
    use_server(name);
  }
  ~OwnServer() {
    kill_now();
    // A JACK 2 server that died under a client leaves its entry in the
    // registry all servers share; a server of the same name takes it away.
    const pid_t again = start_jack_server(name);
    if (again > 0) {
      wait_for([&] { return server_answers(name); }, std::chrono::seconds(15));
      kill(again, SIGTERM);
      waitpid(again, nullptr, 0);
    }
    setenv("JACK_DEFAULT_SERVER", previous.c_str(), 1);
    if (previous_remote.empty()) {
      unsetenv("PIPEWIRE_REMOTE");
    } else {
      setenv("PIPEWIRE_REMOTE", previous_remote.c_str(), 1);
    }
  }
  void kill_now() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }

  const std::string name;
  pid_t pid = -1;

private:
  std::string previous;
  std::string previous_remote;
};
