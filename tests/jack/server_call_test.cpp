// A call that waits for a server that never answers must not hold the
// program: the wait ends at its limit, or at once when a quit signal comes
// after the first moments, and a call that returns is simply waited for.

#include "harness/wait_for.hpp"
#include "jack/server_call.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The test's stand-in for a libjack call: it blocks until released.
ZixSem release;
std::atomic<int> calls{0};

int blocking_call(jack_client_t*) {
  zix_sem_wait(&release);
  ++calls;
  return 0;
}

int quick_call(jack_client_t*) {
  ++calls;
  return -1; // what the call returns is not the wait's business
}

class ServerCall : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(zix_sem_init(&release, 0), ZIX_STATUS_SUCCESS);
    ASSERT_EQ(zix_sem_init(&quit, 0), ZIX_STATUS_SUCCESS);
    calls = 0;
  }
  void TearDown() override {
    // Calls given up on end once released, before their semaphore goes.
    while (calls < started) {
      zix_sem_post(&release);
      std::this_thread::sleep_for(10ms);
    }
    zix_sem_destroy(&release);
    zix_sem_destroy(&quit);
  }

  // Times one bounded call of `call`; its result lands in `status`.
  Clock::duration timed(int (*call)(jack_client_t*), const ServerWait& wait, int* status) {
    ++started;
    const Clock::time_point start = Clock::now();
    *status = jack_call_bounded(call, nullptr, &quit, wait);
    return Clock::now() - start;
  }

  ZixSem quit;
  int started = 0;
};

TEST_F(ServerCall, AnAnsweredCallIsWaitedForAndAHungOneGivenUpAtTheLimit) {
  const ServerWait wait{400ms, 200ms};
  int status = 1;
  EXPECT_LT(timed(quick_call, wait, &status), 400ms);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(calls, 1);

  const Clock::duration hung = timed(blocking_call, wait, &status);
  EXPECT_EQ(status, 1);
  EXPECT_GE(hung, 400ms);
  EXPECT_EQ(calls, 1) << "the hung call cannot have returned";
  zix_sem_post(&release); // the server answers at last
  ASSERT_TRUE(wait_for([] { return calls == 2; }));

  // A call that returns within the limit, however late, is waited for.
  std::thread late([] {
    std::this_thread::sleep_for(150ms);
    zix_sem_post(&release);
  });
  timed(blocking_call, {2s, 1s}, &status);
  EXPECT_EQ(status, 0);
  late.join();
}

TEST_F(ServerCall, AQuitSignalEndsTheWaitOnlyAfterTheFirstMoments) {
  // A signal that came with the first one (a burst of them) does not cut
  // a normal close short...
  zix_sem_post(&quit);
  std::thread soon_released([] {
    std::this_thread::sleep_for(100ms);
    zix_sem_post(&release);
  });
  int status = 1;
  timed(blocking_call, {5s, 300ms}, &status);
  soon_released.join();
  EXPECT_EQ(status, 0);

  // ...but once the server has kept the call waiting, it ends the wait.
  const Clock::duration waited = timed(blocking_call, {5s, 300ms}, &status);
  EXPECT_EQ(status, 1);
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 3s);

  // Without a quit semaphore, only the limit ends it.
  ++started;
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(jack_call_bounded(blocking_call, nullptr, nullptr, {400ms, 100ms}), 1);
  EXPECT_GE(Clock::now() - start, 400ms);
}

} // namespace
