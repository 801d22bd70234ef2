#include "hosts/cli/interrupt.h"

#include <csignal>

#include "hosts/common/host_error.h"

namespace segue_host {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) { g_interrupted = 1; }

}  // namespace

bool InterruptRequested() { return g_interrupted != 0; }

void ThrowIfInterrupted() {
    if (InterruptRequested()) throw HostError("interrupted");
}

void InstallInterruptHandlers() {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    // A closed pipe on standard output is reported as a write error.
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace segue_host
