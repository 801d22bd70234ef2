// A thread of the host's own that runs render calls one at a time. The
// random-line transitions draw from the calling thread's random sequence,
// which starts fresh on a new thread and is never reset: a host that wants
// a transition's frames to be the same each time it is played (as
// `segue render --jobs 1` renders them, on one fresh thread) renders each
// pass on a fresh thread, not on a framework's thread that lives on.
//
// What starts a pass is each host's own, as its framework hands it frames:
// - the command line: every render or cut, on workers of its own (frame i
//   on worker i mod --jobs), which end with it;
// - MLT: frames that come in any order from its threads, put in order on a
//   thread that starts at the transition's first frame and ends after its
//   last (hosts/mlt/ordered_render.h), for the random lines only;
// - GStreamer: frames in stream order; a frame at or before the last one
//   rendered (a seek back, a loop) or another transition starts a pass on
//   a fresh thread, which ends with the pass's last frame;
// - segue-wasm: the caller's pass object is the pass.
#ifndef SEGUE_HOSTS_COMMON_RENDER_THREAD_H
#define SEGUE_HOSTS_COMMON_RENDER_THREAD_H

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace segue_host {

// Any number of callers may share one: Run, Restart and Stop take turns.
class RenderThread {
public:
    RenderThread() = default;
    ~RenderThread() { Stop(); }
    RenderThread(const RenderThread&) = delete;
    RenderThread& operator=(const RenderThread&) = delete;

    bool running();

    // Ends the current thread, if any, and starts a fresh one. Throws
    // std::system_error when no thread can be started.
    void Restart();

    // Runs `job` on the thread (started when none is) and returns when it
    // has returned. What `job` throws is thrown here, on the caller's
    // thread; the render thread lives on.
    void Run(const std::function<void()>& job);

    // Ends the thread; the next Run starts a fresh one.
    void Stop();

private:
    void RestartLocked();
    void StopLocked();
    void Loop();

    std::mutex turn_;  // held by the caller of Run, Restart or Stop
    std::thread thread_;
    std::mutex mutex_;  // job_, failure_ and stop_, between caller and thread
    std::exception_ptr failure_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void()>* job_ = nullptr;
    bool stop_ = false;
};

}  // namespace segue_host

#endif
