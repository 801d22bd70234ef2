#include "hosts/cli/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>

#include "hosts/common/host_error.h"

namespace segue_host {

namespace {

volatile std::sig_atomic_t g_signal = 0;

// Every signal whose default action ends the process, but for the faults
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS), after which
// nothing can safely run.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR};

extern "C" void OnSignal(int number) {
    if (g_signal == 0) g_signal = number;
}

}  // namespace

bool InterruptRequested() { return g_signal != 0; }

void ThrowIfInterrupted() {
    if (InterruptRequested()) throw HostError("interrupted");
}

void InstallInterruptHandlers() {
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigfillset(&action.sa_mask);
    // No SA_RESTART: a write blocked on a full pipe returns EINTR.
    action.sa_flags = 0;
    for (int number : kEndingSignals) {
        struct sigaction previous = {};
        if (sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(number, &action, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
}

void DieOfCaughtSignal() {
    const int number = g_signal;
    if (number == 0) return;
    signal(number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(number);
    // A signal whose default action does not end the process.
    _exit(128 + number);
}

}  // namespace segue_host
