/*
 * Hands one job at a time to a worker thread while the caller waits. Public calls hold turn_
 * throughout, and take mutex_ after it to exchange job_, failure_ and stop_ with Loop.
 */
#include "hosts/common/render_thread.h"

namespace segue_host {

bool RenderThread::running() {
    std::lock_guard<std::mutex> turn(turn_);
    return thread_.joinable();
}

void RenderThread::Restart() {
    std::lock_guard<std::mutex> turn(turn_);
    RestartLocked();
}

// Call with turn_ held.
void RenderThread::RestartLocked() {
    StopLocked();
    thread_ = std::thread([this] { Loop(); });
}

void RenderThread::Run(const std::function<void()>& job) {
    std::lock_guard<std::mutex> turn(turn_);
    if (!thread_.joinable()) RestartLocked();
    std::exception_ptr failure;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // A pointer is enough, as Run stays here until Loop has cleared it.
        job_ = &job;
        wake_.notify_one();
        done_.wait(lock, [this] { return job_ == nullptr; });
        failure = std::move(failure_);
        failure_ = nullptr;
    }
    if (failure) std::rethrow_exception(failure);
}

void RenderThread::Stop() {
    std::lock_guard<std::mutex> turn(turn_);
    StopLocked();
}

void RenderThread::StopLocked() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    // Left true, it would end the next thread at once.
    stop_ = false;
}

// A job must not call back into this object, since its caller holds turn_ until it ends.
void RenderThread::Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stop_ || job_ != nullptr; });
        if (job_ != nullptr) {
            try {
                (*job_)();
            } catch (...) {
                failure_ = std::current_exception();
            }
            job_ = nullptr;
            done_.notify_one();
        }
        if (stop_) return;
    }
}

}  // namespace segue_host
