#include "hosts/cli/interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include "hosts/common/host_error.h"

namespace segue_host {

namespace {

// Read by every stage's thread; a lock-free atomic is safe in a handler.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal flag must be lock-free");

// Every signal whose default action ends the process, but for the faults
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS), after which
// nothing can safely run.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR};

extern "C" void OnSignal(int number) {
    int none = 0;
    g_signal.compare_exchange_strong(none, number);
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

void ForwardInterrupt(pthread_t thread) {
    const int number = g_signal;
    if (number != 0) pthread_kill(thread, number);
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
