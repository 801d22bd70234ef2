// Pictures produced in order on a thread of its own, so that decoding one
// clip overlaps with decoding the other, rendering and writing. At most
// `depth` pictures wait to be taken, so memory stays bounded.
#ifndef SEGUE_HOSTS_CLI_INPUT_PICTURE_FEED_H
#define SEGUE_HOSTS_CLI_INPUT_PICTURE_FEED_H

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "hosts/common/picture.h"

namespace segue_host::cli {

class PictureFeed {
public:
    // Fills picture `index` (0, 1, ... count - 1), already allocated at
    // width x height.
    using Fill = std::function<void(int index, Picture& out)>;

    PictureFeed(int width, int height, int count, int depth, Fill fill);
    // Stops the thread once the picture it is filling is done.
    ~PictureFeed();
    PictureFeed(const PictureFeed&) = delete;
    PictureFeed& operator=(const PictureFeed&) = delete;

    // Swaps the next picture into `slot`, which must be of the feed's size
    // and whose old planes are reused; waits for it. Throws what filling it
    // threw, or HostError("interrupted") once a signal has come.
    void Next(Picture& slot);

private:
    void Run();

    int width_;
    int height_;
    int count_;
    std::size_t depth_;
    Fill fill_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Picture> ready_;
    std::vector<Picture> spare_;
    std::size_t allocated_ = 0;
    int taken_ = 0;  // by Next, on the caller's thread
    bool stop_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace segue_host::cli

#endif
