/*
 * Writes the shared manager's private members directly, so a preload can begin at its task stage
 * with the messages already in place.
 */
#include "testing/messages/IAMManagerTestAccess.h"

#include "KestrevaneSDK/messages/IAMManager.h"

namespace kestrevane {

void IAMManagerTestAccess::reset() { IAMManager::shared().reset(); }

void IAMManagerTestAccess::preloadWithPagesWritten(IAMManager::Messages messages, IAMManager::Completion completion) {
    auto& manager = IAMManager::shared();
    auto chain = std::make_shared<IAMManager::Chain>();
    chain->waiters.push_back(std::move(completion));
    manager.chain_ = chain;
    manager.isPreloading_ = true;
    manager.lastMessages_ = std::move(messages);
    manager.hasList_ = true;
    manager.taskQueue_.clear();
    // One task per message, in list order; the queue was cleared first so tasks from an earlier
    // preload can't run ahead.
    for (const auto& message : manager.lastMessages_) manager.taskQueue_.push_back(IAMPreloadTask{message});
    manager.runHeadTask(chain);
}

} // namespace kestrevane
