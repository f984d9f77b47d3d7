#pragma once
// Dispatch queues: the main queue (a run loop the host pumps, see MainQueue.h), labelled
// serial and concurrent queues with barriers, and the global concurrent queues.
//
// Contract:
// - `async` never runs the work before returning; work on a serial queue runs one item at a
//   time in submission order; on a concurrent queue items start in submission order and may
//   overlap, except that a barrier item runs alone, after everything submitted before it and
//   before everything submitted after it.
// - `sync` returns after the work ran; it runs on the calling thread while the queue is held
//   for it, and takes none of the queue's threads. On a serial queue it is exclusive and runs
//   behind earlier items; on a concurrent queue it waits only for barriers submitted before it
//   (a sync barrier as any barrier) and otherwise runs at once, beside whatever runs. Calling
//   `sync` on the serial queue you are running on deadlocks, as on the platform, and so does a
//   sync barrier on the concurrent queue you are running on.
// - `asyncAfter` delays are measured by the one clock (virtual in tests).
// - A background queue's quality-of-service class is the scheduling priority of the threads
//   that run its work, whichever thread submitted it: `userInteractive` work runs beside the
//   main thread, every other class below it (a nice value 2, 4, 7 or 10 above the process's
//   own for userInitiated, defaultQoS, utility, background). `sync` and `runHereIfIdle` run
//   the work on the calling thread, at its own priority: the main thread that `sync`s onto a
//   queue of a lower class still waits for that queue's earlier items at their class.
// - A concurrent queue (the global ones too) runs at most as many items at once as the process
//   may use processors (at least 2); the rest wait their turn in order. So an item of a
//   concurrent queue never waits while it runs: not for the main queue, not for another item
//   (of its own queue or any other concurrent one), not for a file, pipe or peer that may not
//   answer. Each such wait holds one of a few slots, and a few of them stop every later item of
//   the queue. Work that waits hands on what it has and has its next step queued when what it
//   waits for comes, or runs on a serial queue (a thread) of its own.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace kestrevane::platform {

class DispatchGroup;

class DispatchQueue {
public:
    using Work = std::function<void()>;

    enum class Attributes { serial, concurrent };
    enum class QoS { background, utility, defaultQoS, userInitiated, userInteractive };

    virtual ~DispatchQueue() = default;

    /// A new labelled queue. The queue lives while the handle or pending work holds it.
    static std::shared_ptr<DispatchQueue> create(std::string label,
                                                 Attributes attributes = Attributes::serial,
                                                 QoS qos = QoS::defaultQoS);
    /// The main queue (same object as MainQueue::shared()).
    static DispatchQueue& main();
    /// The process-wide concurrent queue of a quality of service.
    static DispatchQueue& global(QoS qos = QoS::defaultQoS);
    /// The label of the queue running the calling code; "" outside any queue.
    static std::string currentLabel();

    const std::string& label() const { return tag_->label; }
    /// True when the calling code runs on this queue.
    bool isCurrent() const;

    void async(Work work) { submit(std::move(work), false); }
    void asyncBarrier(Work work) { submit(std::move(work), true); }
    /// Enters `group` now and leaves it when the work has run.
    void async(DispatchGroup& group, Work work);
    void asyncAfter(double delaySeconds, Work work);
    /// For a thread that would post `work` here and then wait for nothing: when this is a
    /// serial queue with nothing queued or running, runs `work` at once on the calling thread
    /// as the queue's item (the queue is held for it, as by `sync`) and returns true. Otherwise
    /// runs nothing and returns false, without waiting. Never true on the main queue.
    bool runHereIfIdle(const Work& work) { return runNowIfIdle(work); }

    template <class F>
    auto sync(F&& f) -> std::invoke_result_t<F&> {
        return syncValue(std::forward<F>(f), false);
    }
    template <class F>
    auto syncBarrier(F&& f) -> std::invoke_result_t<F&> {
        return syncValue(std::forward<F>(f), true);
    }

    // What a thread running on a queue points at; shared with pending work, so it outlives
    // the handle when work releases the last handle to its own queue.
    struct Tag {
        std::string label;
    };

protected:
    explicit DispatchQueue(std::string label);
    const std::shared_ptr<Tag>& tag() const { return tag_; }
    virtual void submit(Work work, bool barrier) = 0;
    virtual void runSync(const Work& work, bool barrier) = 0;
    virtual void submitAfter(double delaySeconds, Work work) = 0;
    virtual bool runNowIfIdle(const Work&) { return false; }

    // Marks the calling thread as running on `queue` for the lifetime of the marker.
    class CurrentQueueMarker {
    public:
        explicit CurrentQueueMarker(const Tag* queue);
        ~CurrentQueueMarker();
        CurrentQueueMarker(const CurrentQueueMarker&) = delete;
        CurrentQueueMarker& operator=(const CurrentQueueMarker&) = delete;

    private:
        const Tag* previous_;
    };

private:
    template <class F>
    auto syncValue(F&& f, bool barrier) -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            runSync([&] { f(); }, barrier);
        } else {
            std::optional<R> result;
            runSync([&] { result.emplace(f()); }, barrier);
            return std::move(*result);
        }
    }

    std::shared_ptr<Tag> tag_;
};

} // namespace kestrevane::platform
