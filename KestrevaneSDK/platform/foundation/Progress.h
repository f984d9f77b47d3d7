#pragma once
// Observable progress of one piece of work, with cancellation.
//
// Contract:
// - `fractionCompleted` is completed / total, clamped to [0, 1]; 0 while the total is not
//   positive.
// - Fraction observers are called synchronously on the thread that changed a count, after the
//   change, only when the fraction actually changed, with the new fraction. They may remove
//   themselves or others; they must not block.
// - `cancel()` marks the progress cancelled for good and calls the cancellation handler once,
//   on the cancelling thread. A handler set after cancellation is called at once. The work
//   itself stops only when its code looks at `isCancelled()`.
// - Safe from any thread. Held by std::shared_ptr; the worker and the observer share it.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrevane::platform {

class Progress : public std::enable_shared_from_this<Progress> {
public:
    using Token = std::uint64_t;
    using FractionObserver = std::function<void(double fractionCompleted)>;

    static std::shared_ptr<Progress> create(std::int64_t totalUnitCount = -1);
    explicit Progress(std::int64_t totalUnitCount = -1);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    std::int64_t totalUnitCount() const;
    void setTotalUnitCount(std::int64_t count);
    std::int64_t completedUnitCount() const;
    void setCompletedUnitCount(std::int64_t count);
    /// Adds `units` to the completed count.
    void advance(std::int64_t units);
    double fractionCompleted() const;
    /// True once the total is positive and completed has reached it.
    bool isFinished() const;

    bool isCancelled() const;
    void cancel();
    void setCancellationHandler(std::function<void()> handler);

    Token addFractionObserver(FractionObserver observer);
    void removeFractionObserver(Token token);

private:
    double fractionLocked() const;
    void changeCounts(const std::function<void()>& change);

    mutable std::mutex mutex_;
    std::int64_t total_;
    std::int64_t completed_ = 0;
    bool cancelled_ = false;
    std::function<void()> cancellationHandler_;
    struct Observer {
        Token token;
        std::shared_ptr<FractionObserver> call;
    };
    std::vector<Observer> observers_;
    Token nextToken_ = 1;
};

} // namespace kestrevane::platform
