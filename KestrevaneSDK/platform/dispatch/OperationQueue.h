#pragma once
// Operation queues: cancellable operations run on background threads, at most
// `maxConcurrentOperationCount` at a time, started in the order they were added.
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace kestrevane::platform {

class DispatchQueue;

class Operation : public std::enable_shared_from_this<Operation> {
public:
    virtual ~Operation() = default;
    /// Marks the operation cancelled. One that has not started yet never runs its `main`;
    /// a running one should look at `isCancelled()` and stop early.
    virtual void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }
    bool isExecuting() const { return executing_; }
    bool isFinished() const { return finished_; }
    /// Called on the queue's thread once the operation finished or was skipped as cancelled.
    std::function<void()> completionBlock;

protected:
    virtual void main() = 0;

private:
    friend class OperationQueue;
    void start();
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> executing_{false};
    std::atomic<bool> finished_{false};
};

class BlockOperation final : public Operation {
public:
    explicit BlockOperation(std::function<void()> block) : block_(std::move(block)) {}
    static std::shared_ptr<BlockOperation> create(std::function<void()> block) {
        return std::make_shared<BlockOperation>(std::move(block));
    }

protected:
    void main() override { if (block_) block_(); }

private:
    std::function<void()> block_;
};

class OperationQueue {
public:
    explicit OperationQueue(std::string name = "", int maxConcurrentOperationCount = -1);
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    void setMaxConcurrentOperationCount(int count);
    const std::string& name() const;
    void addOperation(std::shared_ptr<Operation> operation);
    std::shared_ptr<Operation> addOperation(std::function<void()> block);
    /// Cancels every operation queued or running.
    void cancelAllOperations();
    /// Operations added and not yet finished.
    std::size_t operationCount() const;
    /// Blocks until every operation added so far has finished.
    void waitUntilAllOperationsAreFinished();

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

} // namespace kestrevane::platform
