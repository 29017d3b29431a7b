#include "jack/server_call.hpp"

#include "jack/quit_signals_blocked.hpp"

#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// What the call's thread needs.  It is freed by the waiting thread once the
// call returned, and never when the wait was given up: the call's thread
// still holds it then.
struct PendingCall {
  int (*call)(jack_client_t*);
  jack_client_t* client;
  ZixSem done;
};

void run_call(PendingCall* pending) {
  pending->call(pending->client);
  zix_sem_post(&pending->done);
}

bool quit_asked(ZixSem* quit_sem) {
  return quit_sem && zix_sem_try_wait(quit_sem) == ZIX_STATUS_SUCCESS;
}

} // namespace

int jack_call_bounded(int (*call)(jack_client_t*), jack_client_t* client, ZixSem* quit_sem,
                      const ServerWait& wait) {
  auto* pending = new PendingCall{call, client, {}};
  if (zix_sem_init(&pending->done, 0)) {
    delete pending;
    call(client);
    return 0;
  }
  std::thread thread;
  try {
    const QuitSignalsBlocked blocked;
    thread = std::thread(run_call, pending);
  } catch (const std::system_error&) {
    // No thread to be had: an unbounded call is still better than none.
    zix_sem_destroy(&pending->done);
    delete pending;
    call(client);
    return 0;
  }
  const Clock::time_point start = Clock::now();
  constexpr uint32_t slice_ns = 20'000'000;
  for (;;) {
    if (zix_sem_timed_wait(&pending->done, 0, slice_ns) == ZIX_STATUS_SUCCESS) {
      thread.join();
      zix_sem_destroy(&pending->done);
      delete pending;
      return 0;
    }
    const Clock::duration waited = Clock::now() - start;
    if (waited >= wait.limit || (waited >= wait.impatient_after && quit_asked(quit_sem))) {
      thread.detach();
      return 1;
    }
  }
}
