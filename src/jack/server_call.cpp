#include "jack/server_call.hpp"

#include "jack/quit_signals_blocked.hpp"

#include <atomic>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// What the call's thread needs.  Freed by the waiting thread when the call
// returned in time, and by the call's own thread when the wait was given
// up: whichever of the two comes second, which `claimed` tells.
struct PendingCall {
  int (*call)(jack_client_t*);
  jack_client_t* client;
  ZixSem done;
  std::atomic<bool> claimed;
};

void free_pending(PendingCall* pending) {
  zix_sem_destroy(&pending->done);
  delete pending;
}

void run_call(PendingCall* pending) {
  pending->call(pending->client);
  if (pending->claimed.exchange(true)) {
    free_pending(pending); // nobody waits for it any more
    return;
  }
  zix_sem_post(&pending->done);
}

bool quit_asked(ZixSem* quit_sem) {
  return quit_sem && zix_sem_try_wait(quit_sem) == ZIX_STATUS_SUCCESS;
}

} // namespace

int jack_call_bounded(int (*call)(jack_client_t*), jack_client_t* client, ZixSem* quit_sem,
                      const ServerWait& wait) {
  auto* pending = new PendingCall{call, client, {}, {false}};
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
    free_pending(pending);
    call(client);
    return 0;
  }
  const Clock::time_point start = Clock::now();
  constexpr uint32_t slice_ns = 20'000'000;
  for (;;) {
    bool returned = zix_sem_timed_wait(&pending->done, 0, slice_ns) == ZIX_STATUS_SUCCESS;
    const Clock::duration waited = Clock::now() - start;
    if (!returned &&
        (waited >= wait.limit || (waited >= wait.impatient_after && quit_asked(quit_sem)))) {
      if (!pending->claimed.exchange(true)) {
        thread.detach();
        return 1;
      }
      returned = true; // just as the wait ran out
    }
    if (returned) {
      thread.join();
      free_pending(pending);
      return 0;
    }
  }
}
