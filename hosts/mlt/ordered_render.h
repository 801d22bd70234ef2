// Renders the frames of one transition in frame order, on a thread of its
// own that starts fresh at the transition's first frame. The random-line
// transitions draw from the calling thread's random sequence, so a frame's
// lines depend on every render call made before it on that thread; rendered
// this way, frame i always shows the lines of the i-th call on a fresh thread
// (those of `segue render`), whatever the order in which MLT's threads ask
// for the frames, and wherever playing began.
//
// A frame that asks before an earlier one waits, for a short while, for the
// earlier frames that MLT has announced; frames never asked for (dropped, or
// before where playing began) are rendered into a scratch image to keep the
// sequence in step, and a frame that comes after a later one was rendered
// replays the sequence from the start on a fresh thread. So the bytes never
// depend on the order, only the time does.
#ifndef SEGUE_HOSTS_MLT_ORDERED_RENDER_H
#define SEGUE_HOSTS_MLT_ORDERED_RENDER_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "hosts/common/render_thread.h"

namespace segue_mlt {

// What makes frames of one sequence: frames of another size or another
// transition length start a sequence of their own.
struct SequenceKey {
    int width = 0;
    int height = 0;
    int length = 0;
    bool operator==(const SequenceKey& other) const {
        return width == other.width && height == other.height && length == other.length;
    }
};

class OrderedRender {
public:
    // How long a frame waits for earlier announced frames.
    static constexpr std::chrono::milliseconds kWait{250};

    OrderedRender() = default;
    OrderedRender(const OrderedRender&) = delete;
    OrderedRender& operator=(const OrderedRender&) = delete;

    // Says that a frame at `index` will (probably) ask for its image; it
    // counts until Withdraw(index).
    void Announce(int index);
    void Withdraw(int index);

    // Renders frame `index` of a sequence `key`: `render(k, keep)` is called
    // on the sequence's thread for every frame k the sequence has not yet
    // passed, up to `index`, with keep true for `index` only. The thread ends
    // after the sequence's last frame. What `render` throws is thrown here,
    // and the next frame starts the sequence afresh. Returns false where no
    // thread could be started: `index` was then rendered on the calling
    // thread alone.
    bool Render(int index, const SequenceKey& key, const std::function<void(int, bool)>& render);

private:
    bool EarlierAnnounced(int index) const;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::multiset<int> announced_;
    segue_host::RenderThread thread_;
    SequenceKey key_;
    bool live_ = false;   // the thread holds a sequence at next_
    bool busy_ = false;   // a frame is being rendered
    int next_ = 0;        // the frame the sequence renders next
};

}  // namespace segue_mlt

#endif
