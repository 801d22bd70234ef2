// A writer that encodes on a thread of its own, so that decoding and
// rendering the next frames overlap with encoding the last ones. At most
// `depth` frames wait between the two, so memory stays bounded.
#ifndef SEGUE_HOSTS_CLI_OUTPUT_ASYNC_WRITER_H
#define SEGUE_HOSTS_CLI_OUTPUT_ASYNC_WRITER_H

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "hosts/cli/output/video_writer.h"

namespace segue_host::cli {

// Frames (or blocks of sound) waiting for the encoding thread where they
// come one at a time (an edit, the demo's reel).
constexpr int kWriterQueueDepth = 8;

class AsyncWriter : public VideoWriter {
public:
    AsyncWriter(std::unique_ptr<VideoWriter> inner, int depth);
    // Stops the thread; the inner writer is destroyed unfinished, which
    // leaves nothing behind.
    ~AsyncWriter() override;

    // Copy the picture or samples and return; throw the encoding thread's
    // failure, if it had one, on the next call, and HostError("interrupted")
    // when a signal comes while they wait for room.
    void Write(const Picture& picture) override;
    // As Write, but takes the picture's planes instead of copying them and
    // leaves it others of the same geometry, of no particular content.
    void WriteSwapping(Picture& picture);
    const AudioFormat* audioFormat() const override { return inner_->audioFormat(); }
    void WriteAudio(const float* const* planes, int count) override;
    // Waits for what is queued, then finishes the inner writer; a signal
    // ends the wait.
    void Finish() override;

private:
    struct Item {
        bool audio = false;
        Picture picture;
        std::vector<std::vector<float>> samples;
        int count = 0;
    };
    Item Take();  // a recycled item, once there is room in the queue
    void Push(Item item);
    void Run();
    void ThrowIfFailed();
    template <typename Done>
    void WaitFor(std::unique_lock<std::mutex>& lock, bool interruptible, Done done);

    std::unique_ptr<VideoWriter> inner_;
    std::size_t depth_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> queue_;
    std::vector<Item> spare_;
    bool busy_ = false;
    bool stop_ = false;
    bool exited_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace segue_host::cli

#endif
