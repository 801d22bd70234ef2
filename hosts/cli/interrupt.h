// Interruption by a signal: long loops poll it so that temporary outputs are
// removed on the way out instead of being left behind.
#ifndef SEGUE_HOSTS_CLI_INTERRUPT_H
#define SEGUE_HOSTS_CLI_INTERRUPT_H

#include <pthread.h>

namespace segue_host {

bool InterruptRequested();
// Throws HostError("interrupted") once a signal has arrived.
void ThrowIfInterrupted();
// Catches every signal whose default action ends the process (SIGHUP,
// SIGINT, SIGQUIT, SIGTERM, SIGUSR1, ...), except those already ignored
// (nohup), and ignores SIGPIPE so that a closed pipe is a write error.
void InstallInterruptHandlers();
// Once a signal has arrived, sends it again to `thread`, so that a call
// blocked there (a write to a full pipe) returns EINTR: the kernel hands a
// process's signal to any one of its threads.
void ForwardInterrupt(pthread_t thread);
// After the clean-up: when a signal was caught, ends the process by that
// signal with its default action, so that the caller (a shell loop) sees
// it; otherwise returns.
void DieOfCaughtSignal();

}  // namespace segue_host

#endif
