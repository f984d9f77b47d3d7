/*
 * Runs operations on the global dispatch queue while holding the number in flight to a limit.
 * Adding an operation or changing the limit starts whatever fits, and an operation that ends gives
 * back its slot and starts the next. The shared Core keeps the counts and both lists under one
 * mutex, and work items in flight hold it, so they can finish after the queue object is gone.
 */
#include "KestrevaneSDK/platform/dispatch/OperationQueue.h"

#include <condition_variable>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"

namespace kestrevane::platform {

// A cancelled operation skips `main` but still becomes finished and runs its completion block,
// which already sees `isFinished()` true.
void Operation::start() {
    if (!cancelled_) {
        executing_ = true;
        main();
        executing_ = false;
    }
    finished_ = true;
    if (completionBlock) completionBlock();
}

struct OperationQueue::Core : std::enable_shared_from_this<Core> {
    std::string name;
    mutable std::mutex mutex;
    std::condition_variable drained;
    int maxConcurrent = -1;
    int running = 0;
    std::deque<std::shared_ptr<Operation>> waiting;
    std::vector<std::shared_ptr<Operation>> executing;

    // The caller holds `mutex`. With a limit of 2, one running and three waiting, one starts and
    // two stay; a negative limit starts them all.
    void startWhatFitsLocked() {
        while (!waiting.empty() && (maxConcurrent < 0 || running < maxConcurrent)) {
            auto operation = waiting.front();
            waiting.pop_front();
            ++running;
            executing.push_back(operation);
            DispatchQueue::global().async([core = shared_from_this(), operation] {
                // Runs without the mutex, so an operation or its completion block may add to this
                // queue. The slot is still taken until both return.
                operation->start();
                std::lock_guard lock(core->mutex);
                --core->running;
                std::erase(core->executing, operation);
                core->startWhatFitsLocked();
                if (core->running == 0 && core->waiting.empty()) core->drained.notify_all();
            });
        }
    }
};

OperationQueue::OperationQueue(std::string name, int maxConcurrentOperationCount)
    : core_(std::make_shared<Core>()) {
    core_->name = std::move(name);
    core_->maxConcurrent = maxConcurrentOperationCount == 0 ? 1 : maxConcurrentOperationCount;
}

OperationQueue::~OperationQueue() = default;

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    std::lock_guard lock(core_->mutex);
    core_->maxConcurrent = count == 0 ? 1 : count;
    core_->startWhatFitsLocked();
}

const std::string& OperationQueue::name() const { return core_->name; }

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
    std::lock_guard lock(core_->mutex);
    core_->waiting.push_back(std::move(operation));
    core_->startWhatFitsLocked();
}

std::shared_ptr<Operation> OperationQueue::addOperation(std::function<void()> block) {
    auto operation = BlockOperation::create(std::move(block));
    addOperation(operation);
    return operation;
}

// Cancels outside the lock because `cancel` is virtual and may call back into the queue. Waiting
// operations stay listed until their turn.
void OperationQueue::cancelAllOperations() {
    std::vector<std::shared_ptr<Operation>> all;
    {
        std::lock_guard lock(core_->mutex);
        all.assign(core_->waiting.begin(), core_->waiting.end());
        all.insert(all.end(), core_->executing.begin(), core_->executing.end());
    }
    for (auto& operation : all) operation->cancel();
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->waiting.size() + core_->executing.size();
}

// Never call this from an operation of the same queue: it counts as running until it returns.
void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock lock(core_->mutex);
    core_->drained.wait(lock, [this] { return core_->running == 0 && core_->waiting.empty(); });
}

} // namespace kestrevane::platform
