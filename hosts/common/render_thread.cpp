#include "hosts/common/render_thread.h"

namespace segue_host {

void RenderThread::Restart() {
    Stop();
    thread_ = std::thread([this] { Loop(); });
}

void RenderThread::Run(const std::function<void()>& job) {
    if (!running()) Restart();
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = &job;
    wake_.notify_one();
    done_.wait(lock, [this] { return job_ == nullptr; });
}

void RenderThread::Stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    stop_ = false;
}

void RenderThread::Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stop_ || job_ != nullptr; });
        if (job_ != nullptr) {
            (*job_)();
            job_ = nullptr;
            done_.notify_one();
        }
        if (stop_) return;
    }
}

}  // namespace segue_host
