// Interruption by a signal: long loops poll it so that temporary outputs are
// removed on the way out instead of being left behind.
#ifndef SEGUE_HOSTS_CLI_INTERRUPT_H
#define SEGUE_HOSTS_CLI_INTERRUPT_H

namespace segue_host {

bool InterruptRequested();
// Throws HostError("interrupted") once a signal has arrived.
void ThrowIfInterrupted();
// Catches every signal whose default action ends the process (SIGHUP,
// SIGINT, SIGQUIT, SIGTERM, SIGUSR1, ...), except those already ignored
// (nohup), and ignores SIGPIPE so that a closed pipe is a write error.
void InstallInterruptHandlers();
// After the clean-up: when a signal was caught, ends the process by that
// signal with its default action, so that the caller (a shell loop) sees
// it; otherwise returns.
void DieOfCaughtSignal();

}  // namespace segue_host

#endif
