/*
 * Fans each device report out to the managers whose updates run, as work on each manager's chosen
 * queue or the main queue. The sensor flag and the list of started managers are process-wide and
 * share one mutex; the list holds weak references, so it never keeps a manager alive. Each start
 * makes its own Run, and queued work holds that Run rather than the manager, so a stop or a
 * replacing start cancels pending work by clearing one flag.
 */
#include "KestrevaneSDK/platform/device/MotionManager.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/dispatch/OperationQueue.h"

namespace kestrevane::platform {

// One start of updates: its handler and queue, and whether it still runs. A stop clears the
// flag, so work already queued for it is skipped.
struct MotionManager::Run {
    std::shared_ptr<OperationQueue> queue;
    DeviceMotionHandler handler;
    std::atomic<bool> running{true};
};

namespace {

struct MotionDevice {
    std::mutex mutex;
    bool available = false;
    std::vector<std::weak_ptr<MotionManager>> active;
};

// Allocated once and never destroyed, so a manager destroyed during process exit can still lock
// the mutex.
MotionDevice& motionDevice() {
    static MotionDevice* device = new MotionDevice();
    return *device;
}

void forgetManager(const MotionManager* manager) {
    auto& device = motionDevice();
    std::lock_guard lock(device.mutex);
    std::erase_if(device.active, [manager](const std::weak_ptr<MotionManager>& entry) {
        // Inside the destructor the manager's own weak entry has already expired, so it goes
        // through the `!locked` branch; the pointer comparison serves an explicit stop. Entries of
        // other dead managers are swept along.
        auto locked = entry.lock();
        return !locked || locked.get() == manager;
    });
}

} // namespace

std::shared_ptr<MotionManager> MotionManager::create() { return std::make_shared<MotionManager>(Token{}); }

MotionManager::~MotionManager() {
    if (run_) run_->running = false;
    forgetManager(this);
}

bool MotionManager::isDeviceMotionAvailable() const {
    auto& device = motionDevice();
    std::lock_guard lock(device.mutex);
    return device.available;
}

bool MotionManager::isDeviceMotionActive() const { return run_ && run_->running; }

void MotionManager::startDeviceMotionUpdates(std::shared_ptr<OperationQueue> queue, DeviceMotionHandler handler) {
    if (!isDeviceMotionAvailable()) return;
    if (run_) run_->running = false;
    // A new Run instead of a reset flag: work queued under the earlier start still points at the
    // old Run, whose flag stays false.
    run_ = std::make_shared<Run>();
    run_->queue = std::move(queue);
    run_->handler = std::move(handler);
    auto& device = motionDevice();
    std::lock_guard lock(device.mutex);
    const bool known = std::any_of(device.active.begin(), device.active.end(),
                                   [this](const auto& entry) { return entry.lock().get() == this; });
    // One entry per manager, or a second start would make every report arrive twice.
    if (!known) device.active.push_back(weak_from_this());
}

void MotionManager::stopDeviceMotionUpdates() {
    if (run_) run_->running = false;
    run_ = nullptr;
    forgetManager(this);
}

void MotionManager::deliver(const std::optional<DeviceMotion>& motion, const std::optional<MotionError>& error) {
    auto run = run_;
    if (!run || !run->running) return;
    auto work = [run, motion, error] {
        // Tested again when the work runs, because a stop may have come after it was queued.
        if (run->running && run->handler) run->handler(motion, error);
    };
    if (run->queue) {
        run->queue->addOperation(std::move(work));
    } else {
        MainQueue::shared().async(std::move(work));
    }
}

void MotionManager::setDeviceMotionAvailable(bool available) {
    auto& device = motionDevice();
    std::lock_guard lock(device.mutex);
    device.available = available;
}

void MotionManager::deviceReport(const std::optional<DeviceMotion>& motion, const std::optional<MotionError>& error) {
    // Strong references are gathered under the lock but used and released after it: dropping the
    // last one runs the destructor, which takes the same mutex.
    std::vector<std::shared_ptr<MotionManager>> managers;
    {
        auto& device = motionDevice();
        std::lock_guard lock(device.mutex);
        for (const auto& entry : device.active) {
            if (auto manager = entry.lock()) managers.push_back(std::move(manager));
        }
    }
    for (const auto& manager : managers) manager->deliver(motion, error);
    MainQueue::shared().wakeWaiters();
}

std::size_t MotionManager::activeManagerCount() {
    auto& device = motionDevice();
    std::lock_guard lock(device.mutex);
    return static_cast<std::size_t>(std::count_if(device.active.begin(), device.active.end(),
                                                  [](const auto& entry) { return !entry.expired(); }));
}

} // namespace kestrevane::platform
