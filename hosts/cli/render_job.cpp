#include "hosts/cli/render_job.h"

#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "hosts/cli/interrupt.h"
#include "hosts/common/host_error.h"

namespace segue_host {

namespace {

struct Slot {
    Picture a;
    Picture b;
    Picture destination;
    TransParams params;  // this worker's one timing record
    int frame = -1;      // frame to render in this round, or -1
};

class WorkerPool {
public:
    WorkerPool(const RenderPlan& plan, std::vector<Slot>& slots) : plan_(plan), slots_(slots) {
        for (std::size_t i = 0; i < slots.size(); ++i) threads_.emplace_back([this, i] { Run(i); });
    }

    ~WorkerPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    // Renders the slots' frames of this round and waits for all of them.
    void RunRound() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++round_;
        pending_ = slots_.size();
        wake_.notify_all();
        done_.wait(lock, [this] { return pending_ == 0; });
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    void Run(std::size_t index) {
        uint64_t seen = 0;
        while (true) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || round_ != seen; });
                if (stop_) return;
                seen = round_;
            }
            Slot& slot = slots_[index];
            std::exception_ptr failure;
            if (slot.frame >= 0) {
                try {
                    // The interface does not promise that a transition writes
                    // every sample; copying A first makes any it leaves show
                    // the outgoing picture, whatever thread and frame came
                    // before, with any plug-in.
                    slot.destination.AssignPlanes(slot.a);
                    TransFrame destination = slot.destination.Frame();
                    TransFrame a = slot.a.Frame();
                    TransFrame b = slot.b.Frame();
                    slot.params.duration = plan_.duration;
                    // Written before every call: three transitions leave
                    // their eased value in it.
                    slot.params.position = plan_.positions[static_cast<std::size_t>(slot.frame)];
                    plan_.render(&destination, &a, &b, &slot.params);
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (failure && !failure_) failure_ = failure;
                if (--pending_ == 0) done_.notify_one();
            }
        }
    }

    const RenderPlan& plan_;
    std::vector<Slot>& slots_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    uint64_t round_ = 0;
    std::size_t pending_ = 0;
    bool stop_ = false;
    std::exception_ptr failure_;
};

}  // namespace

void RenderFrames(const RenderPlan& plan, const FetchInputs& fetch, const EmitFrame& emit, Progress& progress) {
    const int count = static_cast<int>(plan.positions.size());
    const int jobs = plan.jobs < 1 ? 1 : plan.jobs;
    std::vector<Slot> slots(static_cast<std::size_t>(jobs));
    for (Slot& slot : slots) {
        // One size, one allocation rule: all three frames share the
        // destination's width, height and pitches.
        slot.a.Allocate(plan.width, plan.height);
        slot.b.Allocate(plan.width, plan.height);
        slot.destination.Allocate(plan.width, plan.height);
        std::memset(&slot.params, 0, sizeof slot.params);
    }
    WorkerPool pool(plan, slots);
    for (int first = 0; first < count; first += jobs) {
        ThrowIfInterrupted();
        for (int t = 0; t < jobs; ++t) {
            Slot& slot = slots[static_cast<std::size_t>(t)];
            slot.frame = first + t < count ? first + t : -1;
            if (slot.frame >= 0) fetch(slot.frame, slot.a, slot.b);
        }
        pool.RunRound();
        for (int t = 0; t < jobs && first + t < count; ++t) {
            emit(first + t, slots[static_cast<std::size_t>(t)].destination);
            progress.Advance();
        }
    }
}

}  // namespace segue_host
