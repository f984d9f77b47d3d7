/*
 * Keeps two unit counts and a cancelled flag behind one mutex and tells observers when the
 * resulting fraction moves. The count setters go through `changeCounts`, which compares the
 * fraction before and after under the lock and then calls observers with the lock released.
 * Cancellation follows the same pattern: the handler is taken out under the lock and run outside
 * it. Observers and handlers can therefore call back into the same object without deadlock.
 */
#include "KestrevaneSDK/platform/foundation/Progress.h"

#include <algorithm>

namespace kestrevane::platform {

std::shared_ptr<Progress> Progress::create(std::int64_t totalUnitCount) {
    return std::make_shared<Progress>(totalUnitCount);
}

Progress::Progress(std::int64_t totalUnitCount) : total_(totalUnitCount) {}

// The caller holds `mutex_`. The early return also avoids dividing by a zero total; 15 completed
// of 10 gives 1.5, clamped to 1.
double Progress::fractionLocked() const {
    if (total_ <= 0) return 0;
    double fraction = static_cast<double>(completed_) / static_cast<double>(total_);
    return std::clamp(fraction, 0.0, 1.0);
}

void Progress::changeCounts(const std::function<void()>& change) {
    std::vector<std::shared_ptr<FractionObserver>> toCall;
    double after = 0;
    {
        std::lock_guard lock(mutex_);
        double before = fractionLocked();
        change();
        after = fractionLocked();
        // An equal fraction means no calls: with a total of 10, going from 12 to 15 completed
        // stays at 1.
        if (after == before) return;
        // The shared pointers keep each callable alive after the lock is released, even when it is
        // removed in the meantime.
        for (const auto& observer : observers_) toCall.push_back(observer.call);
    }
    for (const auto& call : toCall) {
        // Skip observers removed by an earlier observer of this change.
        bool stillRegistered = false;
        {
            std::lock_guard lock(mutex_);
            stillRegistered = std::any_of(observers_.begin(), observers_.end(),
                                          [&](const Observer& o) { return o.call == call; });
        }
        if (stillRegistered) (*call)(after);
    }
}

std::int64_t Progress::totalUnitCount() const {
    std::lock_guard lock(mutex_);
    return total_;
}

void Progress::setTotalUnitCount(std::int64_t count) {
    changeCounts([&] { total_ = count; });
}

std::int64_t Progress::completedUnitCount() const {
    std::lock_guard lock(mutex_);
    return completed_;
}

void Progress::setCompletedUnitCount(std::int64_t count) {
    changeCounts([&] { completed_ = count; });
}

void Progress::advance(std::int64_t units) {
    changeCounts([&] { completed_ += units; });
}

double Progress::fractionCompleted() const {
    std::lock_guard lock(mutex_);
    return fractionLocked();
}

bool Progress::isFinished() const {
    std::lock_guard lock(mutex_);
    return total_ > 0 && completed_ >= total_;
}

bool Progress::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void Progress::cancel() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        // Moving the handler out lets it run at most once, and what it captured is released when
        // this call ends.
        handler = std::move(cancellationHandler_);
        cancellationHandler_ = nullptr;
    }
    if (handler) handler();
}

void Progress::setCancellationHandler(std::function<void()> handler) {
    {
        std::lock_guard lock(mutex_);
        if (!cancelled_) {
            cancellationHandler_ = std::move(handler);
            return;
        }
    }
    // Reached only when the progress was already cancelled, so the handler is run here and not
    // stored.
    if (handler) handler();
}

Progress::Token Progress::addFractionObserver(FractionObserver observer) {
    std::lock_guard lock(mutex_);
    Token token = nextToken_++;
    observers_.push_back({token, std::make_shared<FractionObserver>(std::move(observer))});
    return token;
}

void Progress::removeFractionObserver(Token token) {
    std::lock_guard lock(mutex_);
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                    [&](const Observer& o) { return o.token == token; }),
                     observers_.end());
}

} // namespace kestrevane::platform
