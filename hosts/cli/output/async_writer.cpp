/*
 * Hands pictures and sound from the calling thread to one encoding thread through a bounded queue.
 * Take waits for room and gives a recycled item, the caller fills it outside the lock, Push queues
 * it, and Run passes it to the inner writer in order, then returns it to the spares. One mutex
 * guards the queue, the spares, the flags and the stored failure.
 */
#include "hosts/cli/output/async_writer.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "hosts/cli/ui/interrupt.h"

namespace segue_host::cli {

AsyncWriter::AsyncWriter(std::unique_ptr<VideoWriter> inner, int depth)
    : inner_(std::move(inner)), depth_(static_cast<std::size_t>(std::max(1, depth))) {
    thread_ = std::thread([this] { Run(); });
}

AsyncWriter::~AsyncWriter() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stop_ = true;
        changed_.notify_all();
        // Run checks stop_ before the queue, so items still waiting are dropped, not written.
        WaitFor(lock, false, [this] { return exited_; });
    }
    thread_.join();
}

// A write blocked on a full pipe that nobody reads returns only when a
// signal reaches its own thread, which the encoding thread is marked for;
// the caller does not wait for that when `interruptible`.
template <typename Done>
void AsyncWriter::WaitFor(std::unique_lock<std::mutex>& lock, bool interruptible, Done done) {
    while (!changed_.wait_for(lock, std::chrono::milliseconds(20), done))
        if (interruptible) ThrowIfInterrupted();
}

// Call with mutex_ held. The failure is never cleared, so later calls throw it again.
void AsyncWriter::ThrowIfFailed() {
    if (failure_) std::rethrow_exception(failure_);
}

AsyncWriter::Item AsyncWriter::Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The lock is released between this check and Push. The bound still holds with one calling
    // thread, because the encoding thread only shrinks the queue.
    WaitFor(lock, true, [this] { return failure_ || queue_.size() < depth_; });
    ThrowIfFailed();
    if (spare_.empty()) return Item{};
    Item item = std::move(spare_.back());
    spare_.pop_back();
    return item;
}

void AsyncWriter::Push(Item item) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(item));
    }
    changed_.notify_all();
}

void AsyncWriter::Write(const Picture& picture) {
    Item item = Take();
    // A recycled item may have carried sound last time, so the flag is set on both paths.
    item.audio = false;
    if (!item.picture.SameGeometry(picture)) item.picture.Allocate(picture.width(), picture.height());
    item.picture.AssignPlanes(picture);
    Push(std::move(item));
}

void AsyncWriter::WriteSwapping(Picture& picture) {
    Item item = Take();
    item.audio = false;
    if (!item.picture.SameGeometry(picture)) item.picture.Allocate(picture.width(), picture.height());
    std::swap(item.picture, picture);
    Push(std::move(item));
}

void AsyncWriter::WriteAudio(const float* const* planes, int count) {
    const AudioFormat* format = inner_->audioFormat();
    if (format == nullptr || count <= 0) return;
    Item item = Take();
    item.audio = true;
    item.samples.resize(static_cast<std::size_t>(format->channels));
    for (int c = 0; c < format->channels; ++c) item.samples[static_cast<std::size_t>(c)].assign(planes[c], planes[c] + count);
    item.count = count;
    Push(std::move(item));
}

void AsyncWriter::Finish() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // An empty queue is not enough: the last item may still be encoding. Once busy_ is false
        // too, the inner writer can be finished on this thread without both using it.
        WaitFor(lock, true, [this] { return failure_ || (queue_.empty() && !busy_); });
        ThrowIfFailed();
    }
    inner_->Finish();
}

void AsyncWriter::Run() {
    const InterruptibleThread writing;
    std::vector<const float*> planes;
    while (true) {
        Item item;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // After a failure the thread takes nothing more and sleeps here until the destructor
            // sets stop_.
            changed_.wait(lock, [this] { return stop_ || (!queue_.empty() && !failure_); });
            if (stop_) {
                exited_ = true;
                changed_.notify_all();
                return;
            }
            item = std::move(queue_.front());
            queue_.pop_front();
            // Set under the same lock as the pop, so Finish can't see an empty queue and an idle
            // thread in between.
            busy_ = true;
        }
        changed_.notify_all();
        try {
            if (item.audio) {
                planes.clear();
                for (const auto& channel : item.samples) planes.push_back(channel.data());
                inner_->WriteAudio(planes.data(), item.count);
            } else {
                inner_->Write(item.picture);
            }
        } catch (...) {
            // Stored before busy_ is cleared, so a waiting Finish sees the failure rather than a
            // completed queue.
            std::lock_guard<std::mutex> lock(mutex_);
            failure_ = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            busy_ = false;
            spare_.push_back(std::move(item));
        }
        changed_.notify_all();
    }
}

}  // namespace segue_host::cli
