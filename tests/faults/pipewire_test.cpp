// The programs on PipeWire's JACK, which most desktops run.  PipeWire
// renames a client whose name is taken even when the exact name is asked
// for, and still reports the name asked for: -x must hold there as well.

#include "harness/wait_for.hpp"
#include "programs.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <sysexits.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr char eg_amp[] = "http://lv2plug.in/plugins/eg-amp";
constexpr char name[] = "bexo-exact";

const Program& bexo_gtk() {
  return all_programs[1];
}

TEST(PipeWire, OfThreeInstancesAskingForOneNameOneRunsAndTwoRefuse) {
  ASSERT_NE(std::getenv("BEXO_PRIVATE_PIPEWIRE"), nullptr) << "not on a private PipeWire";
  const auto start_exact = [] {
    return std::make_unique<ProgramRun>(bexo_gtk().path,
                                        std::vector<std::string>{"-x", "-n", name, eg_amp},
                                        std::vector<std::string>{}, true);
  };
  const std::unique_ptr<ProgramRun> first = start_exact();
  ASSERT_TRUE(soon([&] { return has_jack_ports(name); }, 15s)) << first->output();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const std::unique_ptr<ProgramRun> late = start_exact();
    EXPECT_EQ(late->exit_status(), 1) << late->output();
    EXPECT_NE(late->output().find("The JACK client name <bexo-exact> is taken"), std::string::npos)
        << late->output();
  }
  for (const std::string& port : jack_ports()) {
    EXPECT_TRUE(port.rfind(std::string(name) + "-", 0) != 0) << "a renamed instance: " << port;
  }
  EXPECT_EQ(first->terminate(), 0) << first->output();
  EXPECT_TRUE(soon([&] { return !has_jack_ports(name); }, 10s));
}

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
