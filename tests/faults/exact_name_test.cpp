// -x on jackd and on PipeWire's JACK alike (the suite runs on both).
// PipeWire renames a client whose name is taken even when the exact name is
// asked for, and still reports the name asked for: -x must hold there too.

#include "harness/wait_for.hpp"
#include "programs.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

constexpr char eg_amp[] = "http://lv2plug.in/plugins/eg-amp";
constexpr char name[] = "bexo-exact";

const Program& bexo_gtk() {
  return all_programs[1];
}

TEST(ExactName, OfThreeInstancesAskingForOneNameOneRunsAndTwoRefuse) {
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

} // namespace
