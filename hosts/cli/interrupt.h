// Interruption by a signal: long loops poll it so that temporary outputs are
// removed on the way out instead of being left behind.
#ifndef SEGUE_HOSTS_CLI_INTERRUPT_H
#define SEGUE_HOSTS_CLI_INTERRUPT_H

namespace segue_host {

bool InterruptRequested();
// Throws HostError("interrupted") once a signal has arrived.
void ThrowIfInterrupted();
void InstallInterruptHandlers();

}  // namespace segue_host

#endif
