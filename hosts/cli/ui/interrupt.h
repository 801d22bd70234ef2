// Interruption by a signal: long loops poll it so that temporary outputs are
// removed on the way out instead of being left behind.
#ifndef SEGUE_HOSTS_CLI_UI_INTERRUPT_H
#define SEGUE_HOSTS_CLI_UI_INTERRUPT_H

#include <pthread.h>

namespace segue_host::cli {

bool InterruptRequested();
// Throws HostError("interrupted") once a signal has arrived.
void ThrowIfInterrupted();
// Catches every signal whose default action ends the process (SIGHUP,
// SIGINT, SIGQUIT, SIGTERM, SIGUSR1, ...), except those already ignored
// (nohup), and ignores SIGPIPE so that a closed pipe is a write error. The
// calling thread is one whose blocking calls a signal interrupts (see
// InterruptibleThread).
void InstallInterruptHandlers();
// After the clean-up: when a signal was caught, ends the process by that
// signal with its default action, so that the caller (a shell loop) sees
// it; otherwise returns.
void DieOfCaughtSignal();

// Marks the constructing thread, for its lifetime, as one that reads or
// writes files and pipes. Once a signal has arrived, it is sent again to
// each such thread every few milliseconds until the thread ends, so that a
// read of a stalled pipe or a write to a full one returns EINTR on any of
// them, and keeps doing so for a call that began just after a signal.
// Without handlers installed, it does nothing.
class InterruptibleThread {
public:
    InterruptibleThread();
    ~InterruptibleThread();
    InterruptibleThread(const InterruptibleThread&) = delete;
    InterruptibleThread& operator=(const InterruptibleThread&) = delete;

private:
    pthread_t thread_;
    bool registered_;
};

}  // namespace segue_host::cli

#endif
