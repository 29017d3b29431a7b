#include "harness/private_pipewire.hpp"

#include "harness/child_process.hpp"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Where pw-jack points libjack: PipeWire's JACK library.
constexpr char pipewire_jack_dir[] = "/usr/lib/x86_64-linux-gnu/pipewire-0.3/jack";

// The private jackd's clock, so that a test expects one period on both.
constexpr char daemon_config[] = R"(context.properties = {
    default.clock.rate        = 48000
    default.clock.quantum     = 256
    default.clock.min-quantum = 16
}
)";

// WirePlumber would take the machine's sound cards, cameras and Bluetooth
// devices; the dummy driver is all a test needs.  The numbers place these
// after the stock settings and before the stock files that enable them.
constexpr char monitors_off[] = R"(alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
)";
constexpr char bluetooth_off[] = "bluez_monitor.enabled = false\n";

bool write_file(const std::filesystem::path& path, const char* text) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  std::ofstream file(path);
  file << text;
  return static_cast<bool>(file.flush());
}

bool write_configuration(const std::string& dir) {
  return write_file(dir + "/pipewire/pipewire.conf.d/90-bexo-test.conf", daemon_config) &&
         write_file(dir + "/wireplumber/main.lua.d/51-bexo-test.lua", monitors_off) &&
         write_file(dir + "/wireplumber/bluetooth.lua.d/51-bexo-test.lua", bluetooth_off);
}

pid_t spawn_logging(const std::vector<std::string>& args, const std::string& log_path) {
  const int log_fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const pid_t pid = child_spawn(args, log_fd, log_fd, -1, true);
  close(log_fd);
  return pid;
}

// Waits until `ready` holds, for at most 15 s and only while `pid` lives.
bool wait_ready(pid_t pid, const std::function<bool()>& ready) {
  const ChildClock::time_point deadline = ChildClock::now() + std::chrono::seconds(15);
  while (!ready()) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid || ChildClock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

// pw-metadata lists a metadata object's values and says whether it found it.
bool has_default_metadata(const std::string& dir) {
  const std::string listing = dir + "/metadata.txt";
  const pid_t pid = spawn_logging({"pw-metadata", "-n", "default"}, listing);
  int status = 0;
  if (!child_wait_until(pid, &status, ChildClock::now() + std::chrono::seconds(5))) {
    child_stop(pid);
    return false;
  }
  std::ifstream file(listing);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return text.find("Found \"default\" metadata") != std::string::npos;
}

bool start_daemon(PrivatePipeWire* pipewire) {
  const std::string& dir = pipewire->dir;
  pipewire->daemon = spawn_logging({"pipewire"}, dir + "/pipewire.log");
  if (!wait_ready(pipewire->daemon, [&] { return exists(dir + "/pipewire-0"); })) {
    std::fprintf(stderr, "bexo-test-env: PipeWire did not start:\n");
    child_print_file(dir + "/pipewire.log");
    return false;
  }
  return true;
}

// WirePlumber will not run without a session bus; it gets one of its own,
// and the command still gets none.
bool start_session_manager(PrivatePipeWire* pipewire) {
  const std::string& dir = pipewire->dir;
  const std::string bus = "unix:path=" + dir + "/bus";
  pipewire->session_bus = spawn_logging(
      {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--nosyslog", "--address=" + bus},
      dir + "/dbus.log");
  if (!wait_ready(pipewire->session_bus, [&] { return exists(dir + "/bus"); })) {
    std::fprintf(stderr, "bexo-test-env: the session bus for WirePlumber did not start:\n");
    child_print_file(dir + "/dbus.log");
    return false;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  pipewire->session_manager = spawn_logging({"wireplumber"}, dir + "/wireplumber.log");
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  if (!wait_ready(pipewire->session_manager, [&] { return has_default_metadata(dir); })) {
    std::fprintf(stderr, "bexo-test-env: WirePlumber did not start:\n");
    child_print_file(dir + "/wireplumber.log");
    return false;
  }
  return true;
}

void point_libjack_at_pipewire(const PrivatePipeWire& pipewire) {
  const char* old_path = std::getenv("LD_LIBRARY_PATH");
  std::string path = pipewire_jack_dir;
  if (old_path && *old_path) {
    path += std::string(":") + old_path;
  }
  setenv("LD_LIBRARY_PATH", path.c_str(), 1);
  setenv("BEXO_PRIVATE_PIPEWIRE", pipewire.dir.c_str(), 1);
  setenv("BEXO_PRIVATE_PIPEWIRE_PID", std::to_string(pipewire.daemon).c_str(), 1);
  unsetenv("JACK_DEFAULT_SERVER");
}

} // namespace

PrivatePipeWire::~PrivatePipeWire() {
  child_stop(session_manager);
  child_stop(session_bus);
  child_stop(daemon);
  if (!dir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
}

bool private_pipewire_start(PrivatePipeWire* pipewire) {
  char dir[] = "/tmp/bexo-test-pipewire-XXXXXX";
  if (!mkdtemp(dir)) {
    std::perror("bexo-test-env: PipeWire runtime directory");
    return false;
  }
  pipewire->dir = dir;
  setenv("XDG_RUNTIME_DIR", dir, 1);
  // Nothing of the user's: no D-Bus session, no configuration of theirs.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  setenv("XDG_CONFIG_HOME", dir, 1);
  if (!write_configuration(pipewire->dir)) {
    std::fprintf(stderr, "bexo-test-env: cannot write PipeWire's configuration in %s\n", dir);
    return false;
  }
  if (!start_daemon(pipewire) || !start_session_manager(pipewire)) {
    return false;
  }
  point_libjack_at_pipewire(*pipewire);
  return true;
}
