#pragma once

#include <csignal>
#include <pthread.h>

// Keeps SIGINT and SIGTERM from the threads JACK makes while it lives: a
// thread inherits the signal mask of the one that makes it, and JACK 2
// takes a read of its server's socket that a signal interrupts for the
// server's end.  The program's quit signals then reach another thread, as
// they should; one that comes meanwhile waits until the mask is restored.
class QuitSignalsBlocked {
public:
  QuitSignalsBlocked() {
    sigset_t quit_signals;
    sigemptyset(&quit_signals);
    sigaddset(&quit_signals, SIGINT);
    sigaddset(&quit_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &quit_signals, &previous);
  }
  ~QuitSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
  QuitSignalsBlocked(const QuitSignalsBlocked&) = delete;
  QuitSignalsBlocked& operator=(const QuitSignalsBlocked&) = delete;

private:
  sigset_t previous{};
};
