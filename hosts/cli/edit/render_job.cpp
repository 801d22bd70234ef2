#include "hosts/cli/edit/render_job.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "hosts/cli/ui/interrupt.h"
#include "hosts/common/host_error.h"
#include "hosts/common/render_step.h"

namespace segue_host::cli {

namespace {

// What frames in flight may take together: each frame's A, B and result,
// and as many waiting in the queues before and after the render.
constexpr std::size_t kInFlightBytes = std::size_t{1} << 30;
constexpr std::size_t kPicturesPerFrame = 6;

int UsableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

struct Slot {
    Picture a;
    Picture b;
    Picture destination;
    int frame = -1;
};

// One thread per job, each with its own timing record; a window of slots
// shared among them.
class WorkerPool {
public:
    WorkerPool(const RenderPlan& plan, std::vector<Slot>& slots, int jobs)
        : plan_(plan), slots_(slots), workers_(static_cast<std::size_t>(jobs)) {
        for (std::size_t i = 0; i < workers_.size(); ++i) threads_.emplace_back([this, i] { Run(i); });
    }

    ~WorkerPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        for (Worker& worker : workers_) worker.wake.notify_one();
        for (std::thread& thread : threads_) thread.join();
    }

    // Renders every slot's frame on worker frame mod jobs and waits for all.
    void RunWindow() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (std::size_t s = 0; s < slots_.size(); ++s) {
            if (slots_[s].frame < 0) continue;
            Worker& worker = workers_[static_cast<std::size_t>(slots_[s].frame) % workers_.size()];
            worker.slot = static_cast<int>(s);
            ++pending_;
            worker.wake.notify_one();
        }
        done_.wait(lock, [this] { return pending_ == 0; });
        if (!failure_.empty()) throw HostError("the plug-in's render call failed (" + failure_ + ")");
    }

private:
    struct Worker {
        std::condition_variable wake;
        int slot = -1;  // to render, or -1
        TransParams params;
        Worker() { std::memset(&params, 0, sizeof params); }
    };

    void Run(std::size_t index) {
        Worker& worker = workers_[index];
        while (true) {
            int s = -1;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                worker.wake.wait(lock, [&] { return stop_ || worker.slot >= 0; });
                if (stop_) return;
                s = worker.slot;
            }
            Slot& slot = slots_[static_cast<std::size_t>(s)];
            const std::string failure = RenderStep(
                plan_.render, slot.destination.Frame(), slot.a.Frame(), slot.b.Frame(), worker.params,
                plan_.duration, plan_.positions[static_cast<std::size_t>(slot.frame)]);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!failure.empty() && failure_.empty()) failure_ = failure;
                worker.slot = -1;
                if (--pending_ == 0) done_.notify_one();
            }
        }
    }

    const RenderPlan& plan_;
    std::vector<Slot>& slots_;
    std::vector<Worker> workers_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::size_t pending_ = 0;
    bool stop_ = false;
    std::string failure_;  // what the first failed render call threw
};

}  // namespace

int FramesInFlight(int jobs, int width, int height) {
    const std::size_t picture = std::max<std::size_t>(1, PackedLayout(width, height).size);
    const std::size_t byMemory = std::max<std::size_t>(1, kInFlightBytes / (kPicturesPerFrame * picture));
    const int most = static_cast<int>(std::min<std::size_t>(byMemory, static_cast<std::size_t>(UsableCores())));
    return std::max(1, std::min(jobs, most));
}

void RenderFrames(const RenderPlan& plan, const FetchInputs& fetch, const EmitFrame& emit, Progress& progress) {
    const int count = static_cast<int>(plan.positions.size());
    const int jobs = plan.jobs < 1 ? 1 : plan.jobs;
    // At most this many frames at once: more jobs than cores add threads,
    // each with its own random sequence, but no speed, so they need not
    // add memory.
    const int window = FramesInFlight(jobs, plan.width, plan.height);
    std::vector<Slot> slots(static_cast<std::size_t>(window));
    for (Slot& slot : slots) {
        // One size, one allocation rule: all three frames share the
        // destination's width, height and pitches.
        slot.a.Allocate(plan.width, plan.height);
        slot.b.Allocate(plan.width, plan.height);
        slot.destination.Allocate(plan.width, plan.height);
    }
    WorkerPool pool(plan, slots, jobs);
    for (int first = 0; first < count; first += window) {
        ThrowIfInterrupted();
        for (int s = 0; s < window; ++s) {
            Slot& slot = slots[static_cast<std::size_t>(s)];
            slot.frame = first + s < count ? first + s : -1;
            if (slot.frame >= 0) fetch(slot.frame, slot.a, slot.b);
        }
        pool.RunWindow();
        for (int s = 0; s < window && first + s < count; ++s) {
            emit(first + s, slots[static_cast<std::size_t>(s)].destination);
            progress.Advance();
        }
    }
}

}  // namespace segue_host::cli
