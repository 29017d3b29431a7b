// The programs on PipeWire's JACK where it differs from jackd: its libjack
// gives up on a stopped daemon by itself.

#include "harness/wait_for.hpp"
#include "programs.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <sysexits.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr char eg_amp[] = "http://lv2plug.in/plugins/eg-amp";

// A session manager's SIGTERM must end the program while the daemon is
// stopped, as on jackd.  PipeWire's libjack gives up waiting for the daemon
// on its own after a while, so the program may end as at a quit (0) before
// its own bound ends it as unable to close (69).
TEST(PipeWire, AProgramToldToEndWhileTheDaemonIsStoppedEndsWithinTheBound) {
  const char* daemon = std::getenv("BEXO_PRIVATE_PIPEWIRE_PID");
  ASSERT_NE(daemon, nullptr) << "not on a private PipeWire";
  const pid_t pipewire = std::atoi(daemon);
  for (const Program& program : all_programs) {
    SCOPED_TRACE(program.name);
    const std::unique_ptr<ProgramRun> run = start(program, eg_amp);
    ASSERT_TRUE(soon([&] { return logged(*run, "JACK name:"); }, 15s)) << run->output();
    std::this_thread::sleep_for(500ms);
    kill(pipewire, SIGSTOP);
    kill(run->pid, SIGTERM);
    const int status = run->exit_status(6s);
    kill(pipewire, SIGCONT);
    EXPECT_TRUE(status == 0 || status == EX_UNAVAILABLE) << status << "\n" << run->output();
    if (status == EX_UNAVAILABLE) {
      EXPECT_TRUE(logged(*run, "The audio server does not answer")) << run->output();
    }
  }
}

} // namespace
