/*
 * Reads and drives a game manager through blocks run synchronously on its own queue, so that the
 * task list, the running task and the downloader are touched there and not on the test's thread.
 * Results are copied out before the block returns.
 */
#include "testing/games/GameManagerTestAccess.h"

#include "KestrevaneSDK/games/GameManager.h"
#include "KestrevaneSDK/games/GameDownloader.h"
#include "KestrevaneSDK/games/GameManagerState.h"

namespace kestrevane {

std::vector<std::string> GameManagerTestAccess::queuedIDs(GameManager& manager) {
    return manager.gameQueue_->sync([&] {
        std::vector<std::string> ids;
        for (const auto& task : manager.impl_->gameTasksQueue) ids.push_back(task->game->id);
        return ids;
    });
}

std::optional<std::string> GameManagerTestAccess::runningID(GameManager& manager) {
    return manager.gameQueue_->sync([&]() -> std::optional<std::string> {
        if (!manager.impl_->runningTask) return std::nullopt;
        return manager.impl_->runningTask->game->id;
    });
}

void GameManagerTestAccess::enqueue(GameManager& manager, const std::vector<std::shared_ptr<Game>>& games) {
    manager.gameQueue_->sync([&] {
        // The whole list is queued before startNext, so the first start already sees every game.
        for (const auto& game : games) manager.impl_->gameTasksQueue.push_back(std::make_shared<GameTask>(game));
        manager.startNext();
    });
}

void GameManagerTestAccess::drain(GameManager& manager) {
    manager.gameQueue_->sync([] {});
}

void GameManagerTestAccess::reset(GameManager& manager) {
    manager.gameQueue_->sync([&] {
        // Cancelling comes first, while the old downloader is still in place; wiring comes last,
        // as it needs the new one.
        manager.handleCancelAll();
        manager.impl_->gameDownloader = std::make_unique<GameDownloader>(manager.gameQueue_);
        manager.wireDownloader();
    });
}

} // namespace kestrevane
