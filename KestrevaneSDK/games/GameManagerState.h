#pragma once
// The game manager's state, reached only by its own files; touched on the manager's queue.
#include <deque>
#include <memory>

#include "KestrevaneSDK/games/GameDownloader.h"
#include "KestrevaneSDK/games/GameManager.h"
#include "KestrevaneSDK/games/GameTask.h"
#include "KestrevaneSDK/util/StepTrampoline.h"

namespace kestrevane {

struct GameManager::Impl {
    std::deque<std::shared_ptr<GameTask>> gameTasksQueue;
    /// The task whose reader receives the events; the task whose work runs.
    std::shared_ptr<GameTask> currentGameTask;
    std::shared_ptr<GameTask> runningTask;
    std::unique_ptr<GameDownloader> gameDownloader;
    double lastUnpackReport = 0;
    /// Runs the starts of queued tasks (GameManager.h).
    StepTrampoline steps;
};

} // namespace kestrevane
