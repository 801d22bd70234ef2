/*
 * Lets one frame at a time through: Render waits for its turn, claims busy_ under mutex_, makes
 * the render calls with the lock released, then records how far the sequence has come. Announce
 * and Withdraw keep the set of expected frames that decides whether a frame ahead of the sequence
 * waits.
 */
#include "hosts/mlt/ordered_render.h"

#include <system_error>

namespace segue_mlt {

void OrderedRender::Announce(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    announced_.insert(index);
}

void OrderedRender::Withdraw(int index) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = announced_.find(index);
        if (found == announced_.end()) return;
        // Erasing by iterator removes a single entry; erasing by value would also drop other
        // announcements of the same index.
        announced_.erase(found);
    }
    changed_.notify_all();
}

bool OrderedRender::EarlierAnnounced(int index) const {
    // Announcements below next_ are skipped: the sequence has passed them, so waiting would not
    // help.
    auto found = announced_.lower_bound(next_);
    return found != announced_.end() && *found < index;
}

bool OrderedRender::Render(int index, const SequenceKey& key, const std::function<void(int, bool)>& render) {
    std::unique_lock<std::mutex> lock(mutex_);
    // One frame at a time; a frame ahead of the sequence gives earlier
    // announced frames their turn first.
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    bool waited = false;
    while (true) {
        if (busy_) {
            changed_.wait(lock);
            continue;
        }
        // With next_ at 3, frame 5 waits while 3 or 4 is announced, but frame 3 goes at once, and
        // so does frame 2, which needs a replay anyway. After a timeout the loop still checks
        // busy_ again.
        if (waited || !live_ || !(key_ == key) || index <= next_ || !EarlierAnnounced(index)) break;
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) waited = true;
    }
    busy_ = true;
    int from = next_;
    bool own = true;
    if (!live_ || !(key_ == key) || index < next_) {
        try {
            thread_.Restart();
            from = 0;
        } catch (const std::system_error&) {
            own = false;
        }
        key_ = key;
        live_ = own;
        next_ = 0;
    }
    // Frames can be announced and withdrawn during the rendering; busy_ alone keeps other frames
    // off thread_.
    lock.unlock();

    std::exception_ptr failure;
    try {
        if (own) {
            const std::function<void()> job = [&] {
                // From 3 up to index 5, frames 3 and 4 are passed with keep false and 5 is kept.
                for (int k = from; k <= index; ++k) render(k, k == index);
            };
            thread_.Run(job);
        } else {
            render(index, true);
        }
    } catch (...) {
        failure = std::current_exception();
    }

    lock.lock();
    busy_ = false;
    if (failure || !own) {
        live_ = false;
    } else {
        next_ = index + 1;
        // The pass is over: its thread idles no longer.
        if (next_ >= key.length) live_ = false;
    }
    // Stopped before the lock is released, so that no waiting frame can restart the thread
    // meanwhile.
    if (!live_) thread_.Stop();
    lock.unlock();
    changed_.notify_all();
    if (failure) std::rethrow_exception(failure);
    return own;
}

}  // namespace segue_mlt
