#include "hosts/cli/input/picture_feed.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "hosts/cli/ui/interrupt.h"
#include "hosts/common/host_error.h"

namespace segue_host::cli {

PictureFeed::PictureFeed(int width, int height, int count, int depth, Fill fill)
    : width_(width),
      height_(height),
      count_(count),
      depth_(static_cast<std::size_t>(std::max(1, depth))),
      fill_(std::move(fill)) {
    thread_ = std::thread([this] { Run(); });
}

PictureFeed::~PictureFeed() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void PictureFeed::Next(Picture& slot) {
    if (taken_ >= count_) throw HostError("internal error: more pictures asked of a feed than it has");
    ++taken_;
    std::unique_lock<std::mutex> lock(mutex_);
    // A signal ends the wait even while the filling thread is stuck (a
    // pipe that stopped sending), so the run can clean up and end.
    while (!changed_.wait_for(lock, std::chrono::milliseconds(20), [this] { return !ready_.empty() || failure_; }))
        ThrowIfInterrupted();
    // Pictures filled before a failure are still handed out first.
    if (ready_.empty()) std::rethrow_exception(failure_);
    if (slot.width() != width_ || slot.height() != height_)
        throw HostError("internal error: feed picture of the wrong size");
    std::swap(slot, ready_.front());
    spare_.push_back(std::move(ready_.front()));
    ready_.pop_front();
    lock.unlock();
    changed_.notify_all();
}

void PictureFeed::Run() {
    const InterruptibleThread reading;
    for (int index = 0; index < count_; ++index) {
        Picture picture;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Depth counts what waits in the queue plus the one being filled.
            changed_.wait(lock, [this] { return stop_ || !spare_.empty() || allocated_ < depth_; });
            if (stop_) return;
            if (!spare_.empty()) {
                picture = std::move(spare_.back());
                spare_.pop_back();
            } else {
                ++allocated_;
            }
        }
        try {
            if (picture.width() != width_ || picture.height() != height_) picture.Allocate(width_, height_);
            fill_(index, picture);
        } catch (...) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                failure_ = std::current_exception();
            }
            changed_.notify_all();
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ready_.push_back(std::move(picture));
        }
        changed_.notify_all();
    }
}

}  // namespace segue_host::cli
