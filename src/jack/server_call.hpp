#pragma once

// Calls into libjack that wait for the server (deactivating and closing a
// client) made with a bound.  A server that is stopped or hung never
// answers, and libjack would hold the caller, and with it the whole
// program, until the server resumes: a session manager's SIGTERM could not
// end it.

#include <chrono>
#include <jack/jack.h>
#include <zix/sem.h>

/// How long a bounded call waits.
struct ServerWait {
  /// The longest wait for the server's answer.
  std::chrono::milliseconds limit;
  /// From then on, a quit signal ends the wait at once: the user or the
  /// session manager asks again, and the first request began the end.
  std::chrono::milliseconds impatient_after;
};

/// The wait for the JACK server: long enough for a loaded machine, short
/// enough for a session manager that ends a session.
inline constexpr ServerWait jack_server_wait{std::chrono::seconds(3),
                                             std::chrono::milliseconds(500)};

/// Run `call` on `client` on a thread of its own (with SIGINT and SIGTERM
/// blocked, so they reach the caller's threads) and wait for it as `wait`
/// says, taking a post of `quit_sem` (when not null) as a quit signal.
/// Returns 0 when the call returned, whatever it returned, or 1 when the
/// wait was given up: the call may go on in its thread then, and the client
/// and everything its callbacks use must stay as they are.
int jack_call_bounded(int (*call)(jack_client_t*), jack_client_t* client, ZixSem* quit_sem,
                      const ServerWait& wait);
