#include "hosts/cli/ui/interrupt.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>
#include <vector>

#include "hosts/common/host_error.h"

namespace segue_host::cli {

namespace {

// Read by every stage's thread; a lock-free atomic is safe in a handler.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal flag must be lock-free");

// Every signal whose default action ends the process, but for the faults
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS), after which
// nothing can safely run.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR};

// How often a blocked thread is signalled again once a signal has come.
constexpr long kResendNanoseconds = 20 * 1000 * 1000;

// Posted by the handler (sem_post is async-signal-safe) to wake the thread
// that passes the signal on.
sem_t g_arrived;
bool g_installed = false;

// The threads that do blocking input and output, guarded by g_mutex; the
// passing thread signals them only while holding it, so never a thread
// that has already unregistered and ended.
std::mutex g_mutex;
std::vector<pthread_t> g_threads;

extern "C" void OnSignal(int number) {
    int none = 0;
    if (g_signal.compare_exchange_strong(none, number)) sem_post(&g_arrived);
}

// Sleeps until the first signal, then signals every registered thread
// again and again: a read of a stalled pipe returns EINTR whichever thread
// the kernel handed the signal to, and FFmpeg, which repeats a read after
// EINTR, then asks its interrupt callback and gives up.
void PassSignalOn() {
    while (sem_wait(&g_arrived) != 0 && errno == EINTR) {
    }
    const int number = g_signal;
    while (true) {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            for (pthread_t thread : g_threads) pthread_kill(thread, number);
        }
        timespec pause{0, kResendNanoseconds};
        nanosleep(&pause, nullptr);
    }
}

void StartPassingSignalsOn() {
    sem_init(&g_arrived, 0, 0);
    // The passing thread takes no signal itself: the handlers run on the
    // threads that are to be woken.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, [](void*) -> void* {
            PassSignalOn();
            return nullptr;
        }, nullptr) == 0)
        pthread_detach(thread);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// The thread that installed the handlers stays registered for the run.
InterruptibleThread* g_main = nullptr;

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
    StartPassingSignalsOn();
    g_installed = true;
    for (int number : kEndingSignals) {
        struct sigaction previous = {};
        if (sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(number, &action, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
    if (g_main == nullptr) g_main = new InterruptibleThread();
}

InterruptibleThread::InterruptibleThread() : thread_(pthread_self()), registered_(g_installed) {
    if (!registered_) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_threads.push_back(thread_);
}

InterruptibleThread::~InterruptibleThread() {
    if (!registered_) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto found = std::find_if(g_threads.begin(), g_threads.end(),
                              [this](pthread_t thread) { return pthread_equal(thread, thread_) != 0; });
    if (found != g_threads.end()) g_threads.erase(found);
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

}  // namespace segue_host::cli
