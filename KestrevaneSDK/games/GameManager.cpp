#include "KestrevaneSDK/games/GameManager.h"

#include <algorithm>
#include <unordered_set>

#include "KestrevaneSDK/cache/LocalCacheManager.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/games/GameArchiver.h"
#include "KestrevaneSDK/games/GameDownloader.h"
#include "KestrevaneSDK/games/GameError.h"
#include "KestrevaneSDK/games/GameFileCheck.h"
#include "KestrevaneSDK/games/GameFileManager.h"
#include "KestrevaneSDK/games/GameSplashPreloader.h"
#include "KestrevaneSDK/models/JSONDecoding.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

namespace {

// Answers the reader of `task` (when one waits) and lets it go.
void answerGameReader(GameTask& task, GameTask::GameResult result) {
    auto complete = std::move(task.readerGameComplete);
    task.readerGameComplete = nullptr;
    task.readerGameProgress = nullptr;
    if (complete) complete(std::move(result));
}

// True when two descriptions of one game name the same archive, so that the work running for
// one makes the other ready too.
bool sameArchive(const Game& one, const Game& other) {
    return one.zipURL == other.zipURL && one.zipSize == other.zipSize && one.zipSHA == other.zipSHA;
}

std::string percentEncodedGameKeyPart(const std::string& text) {
    return platform::addingPercentEncoding(text, platform::URLCharacterSet::alphanumerics()).value_or(text);
}

} // namespace

GameManager& GameManager::shared() {
    static std::shared_ptr<GameManager>* manager = new std::shared_ptr<GameManager>(make());
    return **manager;
}

std::shared_ptr<GameManager> GameManager::make() {
    std::shared_ptr<GameManager> manager(new GameManager());
    manager->wireDownloader();
    return manager;
}

GameManager::GameManager()
    : gameQueue_(platform::DispatchQueue::create("com.kestrevane.game", platform::DispatchQueue::Attributes::serial)),
      gameDownloader_(std::make_unique<GameDownloader>(gameQueue_)) {}

GameManager::~GameManager() {
    // Nothing of what still runs may reach this manager: the downloader's reports check their run.
    gameDownloader_->cancel();
}

void GameManager::wireDownloader() {
    std::weak_ptr<GameManager> weak = weak_from_this();
    // The downloader reports on the game queue, so each handler runs there directly.
    gameDownloader_->downloadProgress = [weak](double fraction, const std::shared_ptr<Game>& game, GameDownloader::Run) {
        auto self = weak.lock();
        if (self && self->isCurrent(game)) self->report(fraction * 0.5);
    };
    gameDownloader_->downloadComplete = [weak](ResultType<std::string> result, const std::shared_ptr<Game>& game,
                                               GameDownloader::Run run) {
        if (auto self = weak.lock()) self->onArchiveComplete(std::move(result), game, run);
    };
    gameDownloader_->resourcesProgress = [weak](double fraction, const std::shared_ptr<Game>& game, GameDownloader::Run) {
        if (auto self = weak.lock()) self->onResourcesProgress(fraction, game);
    };
    gameDownloader_->downloadError = [weak](GameError, const std::shared_ptr<Game>& game, GameDownloader::Run run) {
        auto self = weak.lock();
        if (self && run == self->gameDownloader_->currentRun()) self->finishFailed(game);
    };
    gameDownloader_->resourcesUpdated = [weak](const std::shared_ptr<Game>& game, GameDownloader::Run run) {
        if (auto self = weak.lock()) self->onResourcesUpdated(game, run);
    };
}

// ---- launch -------------------------------------------------------------------------------------

std::string GameManager::instanceDataKey(const std::string& userID, const std::string& gameID) {
    return percentEncodedGameKeyPart(userID) + "/" + percentEncodedGameKeyPart(gameID);
}

std::optional<std::string> GameManager::instanceData(const std::string& userID, const std::string& gameID) {
    auto& store = LocalCacheManager::shared();
    if (auto value = store.get(instanceDataKey(userID, gameID), LocalCacheType::game)) return value;
    return store.get(userID + gameID, LocalCacheType::game);
}

void GameManager::launchGame(const std::string& id, std::function<void(LaunchResult)> complete) {
    auto answer = [complete = std::move(complete)](LaunchResult result) mutable {
        platform::MainQueue::shared().async([complete = std::move(complete), result = std::move(result)]() mutable {
            if (complete) complete(std::move(result));
        });
    };
    gameQueue_->async([id, answer = std::move(answer)]() mutable {
        NetworkService::shared().launchGame(id, [id, answer = std::move(answer)](NetworkResult result) mutable {
            if (result.isFailure()) return answer(LaunchResult::failure(result.error()));
            const Data& bytes = result.value().bytes();
            const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            std::optional<SingleGame> game;
            try {
                game = SingleGame::decodeAnswer(text);
            } catch (const DecodingError&) {
                return answer(LaunchResult::failure(NetworkError::task()));
            }
            auto settings = Kestrevane::shared().settings();
            auto parsed = platform::JSONReader::parse(text);
            if (settings && parsed.is_object()) {
                auto data = parsed.find("instanceUserData");
                if (data != parsed.end() && data->is_object()) {
                    LocalCacheManager::shared().set(data->dump(), instanceDataKey(settings->userID, id), LocalCacheType::game);
                }
            }
            answer(LaunchResult::success(std::move(*game)));
        });
    });
}

// ---- getting a game ---------------------------------------------------------------------------------

void GameManager::getGame(std::shared_ptr<Game> game, std::function<void(double)> progress,
                          std::function<void(GameResult)> complete) {
    std::weak_ptr<GameManager> weak = weak_from_this();
    gameQueue_->async([weak, game = std::move(game), progress = std::move(progress), complete = std::move(complete)]() mutable {
        auto self = weak.lock();
        if (!self) {
            if (complete) complete(GameResult::failure(NetworkError::cancelled()));
            return;
        }
        self->handleGetGame(game, std::move(progress), std::move(complete));
    });
}

void GameManager::handleGetGame(const std::shared_ptr<Game>& game, std::function<void(double)> progress,
                                std::function<void(GameResult)> complete) {
    // The work for this archive of the game already runs (a preload, or an earlier request):
    // joined. From now on the task carries the requested game, whose launch details its files
    // are made ready and checked against. Work for another archive (version) is not joined.
    if (runningTask_ && runningTask_->game->id == game->id && sameArchive(*runningTask_->game, *game)) {
        answerGameReader(*runningTask_, GameResult::failure(NetworkError::cancelled()));
        runningTask_->game = game;
        runningTask_->readerGameComplete = std::move(complete);
        runningTask_->readerGameProgress = std::move(progress);
        currentGameTask_ = runningTask_;
        return;
    }
    if (auto index = GameFileManager::indexFilePath(*game)) {
        switch (GameFileCheck::check(*game)) {
        case GameFileCheck::Verdict::passed:
            if (complete) complete(GameResult::success(GameFiles{*index, GameFileCheck::listsCodeDigest(*game)}));
            return;
        case GameFileCheck::Verdict::mismatch:
            if (complete) complete(GameResult::failure(NetworkError::file()));
            return;
        case GameFileCheck::Verdict::archiveUnknown:
            // Nothing shows that the folder holds the archive asked for (it was unpacked before
            // such records were kept, or from another archive of that name): fetched again.
            platform::FileManager::defaultManager().removeItem(GameFileManager::nameFolderPath(game->name()));
            break;
        }
    }
    logMessage(KSVLogLevel::reader, GameFileManager::nameFolderPath(game->name()), "getGame(_:progress:complete:)",
               __LINE__);

    auto found = std::find_if(gameTasksQueue_.begin(), gameTasksQueue_.end(),
                              [&](const auto& task) { return task->game->id == game->id; });
    if (found != gameTasksQueue_.begin() || found == gameTasksQueue_.end()) {
        stopRunning();
        std::shared_ptr<GameTask> task;
        if (found != gameTasksQueue_.end()) {
            task = *found;
            gameTasksQueue_.erase(found);
        } else {
            task = std::make_shared<GameTask>(game);
        }
        gameTasksQueue_.push_front(task);
    }
    auto head = gameTasksQueue_.front();
    // A reader that waited for the head's earlier work no longer does.
    answerGameReader(*head, GameResult::failure(NetworkError::cancelled()));
    // The requested game carries the launch details.
    head->game = game;
    head->readerGameComplete = std::move(complete);
    head->readerGameProgress = std::move(progress);
    head->fullResourceProgress = 0;
    start(head);
}

void GameManager::stopRunning() {
    gameDownloader_->cancel();
    for (auto& task : gameTasksQueue_) answerGameReader(*task, GameResult::failure(NetworkError::cancelled()));
    if (runningTask_) answerGameReader(*runningTask_, GameResult::failure(NetworkError::cancelled()));
    runningTask_ = nullptr;
    currentGameTask_ = nullptr;
}

void GameManager::start(const std::shared_ptr<GameTask>& task) {
    runningTask_ = task;
    currentGameTask_ = task;
    lastUnpackReport_ = 0;
    if (gameDownloader_->download(task->game)) finishFailed(task->game);
}

void GameManager::startNext() {
    std::weak_ptr<GameManager> weak = weak_from_this();
    steps_.run([weak] {
        auto self = weak.lock();
        if (self && !self->runningTask_ && !self->gameTasksQueue_.empty()) self->start(self->gameTasksQueue_.front());
    });
}

void GameManager::removeTask(const std::shared_ptr<GameTask>& task) {
    // The task is usually the head: found at once.
    const auto found = std::find(gameTasksQueue_.begin(), gameTasksQueue_.end(), task);
    if (found != gameTasksQueue_.end()) gameTasksQueue_.erase(found);
}

bool GameManager::isCurrent(const std::shared_ptr<Game>& game) const {
    return currentGameTask_ && currentGameTask_->game->id == game->id;
}

void GameManager::report(double fraction) {
    if (currentGameTask_ && currentGameTask_->readerGameProgress) currentGameTask_->readerGameProgress(fraction);
}

void GameManager::finishFailed(const std::shared_ptr<Game>& game) {
    if (!runningTask_ || runningTask_->game->id != game->id) return;
    auto task = runningTask_;
    answerGameReader(*task, GameResult::failure(NetworkError::game()));
    // The failed task leaves the queue; the next one starts.
    removeTask(task);
    runningTask_ = nullptr;
    if (currentGameTask_ == task) currentGameTask_ = nullptr;
    startNext();
}

void GameManager::onArchiveComplete(ResultType<std::string> result, const std::shared_ptr<Game>& game,
                                    GameDownloader::Run run) {
    if (run != gameDownloader_->currentRun() || !runningTask_ || runningTask_->game->id != game->id) {
        if (result.isSuccess()) platform::FileManager::defaultManager().removeItem(result.value());
        return;
    }
    if (result.isFailure()) return finishFailed(game);
    if (isCurrent(game)) report(0.5);
    bool unpacked = false;
    GameArchiver archiver;
    archiver.unzip(
        *game, result.value(),
        [this, &game](double fraction) {
            // One report per hundredth is plenty for a progress bar.
            if (!isCurrent(game) || (fraction < 1 && fraction - lastUnpackReport_ < 0.01)) return;
            lastUnpackReport_ = fraction;
            report(0.5 + fraction * 0.4);
        },
        [&unpacked](bool ok) { unpacked = ok; });
    if (!unpacked) return finishFailed(game);
    std::weak_ptr<GameManager> weak = weak_from_this();
    gameDownloader_->downloadResources(game, 0, [weak, game, run] {
        if (auto self = weak.lock()) self->onResourcesUpdated(game, run);
    });
}

void GameManager::onResourcesProgress(double fraction, const std::shared_ptr<Game>& game) {
    if (!isCurrent(game) || !game->resources || game->resources->empty()) return;
    const double count = static_cast<double>(game->resources->size());
    auto& task = *currentGameTask_;
    report(std::min(1.0, 0.9 + 0.1 * (task.fullResourceProgress + fraction / count)));
    if (fraction >= 1.0) task.fullResourceProgress += 1.0 / count;
}

void GameManager::onResourcesUpdated(const std::shared_ptr<Game>& game, GameDownloader::Run run) {
    if (run != gameDownloader_->currentRun() || !runningTask_ || runningTask_->game->id != game->id) return;
    auto task = runningTask_;
    if (task->game != game) {
        // A request joined while another description of the game was worked on: its own list
        // of resource files is walked too (files already valid cost no request).
        std::weak_ptr<GameManager> weak = weak_from_this();
        auto requested = task->game;
        gameDownloader_->downloadResources(requested, 0, [weak, requested, run] {
            if (auto self = weak.lock()) self->onResourcesUpdated(requested, run);
        });
        return;
    }
    auto result = GameResult::failure(NetworkError::game());
    if (auto index = GameFileManager::indexFilePath(*game)) {
        const bool checked =
            GameFileCheck::listsCodeDigest(*game) && GameFileCheck::check(*game) == GameFileCheck::Verdict::passed;
        result = GameResult::success(GameFiles{*index, checked});
    }
    answerGameReader(*task, std::move(result));
    removeTask(task);
    runningTask_ = nullptr;
    if (currentGameTask_ == task) currentGameTask_ = nullptr;
    startNext();
}

// ---- preload and cancel ---------------------------------------------------------------------

void GameManager::preloadGames() {
    std::weak_ptr<GameManager> weak = weak_from_this();
    gameQueue_->async([weak] {
        NetworkService::shared().preloadGames([weak](NetworkResult result) {
            auto self = weak.lock();
            if (!self || result.isFailure()) return;
            const Data& bytes = result.value().bytes();
            std::vector<PreloadGame> entries;
            try {
                entries = PreloadGame::decodeList(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            } catch (const DecodingError&) {
                return;
            }
            self->gameQueue_->async([weak, entries = std::move(entries)] {
                if (auto manager = weak.lock()) manager->handlePreload(entries);
            });
        });
    });
}

void GameManager::handlePreload(const std::vector<PreloadGame>& entries) {
    std::vector<std::shared_ptr<GameTask>> fresh;
    for (const auto& entry : entries) {
        auto game = std::make_shared<Game>(entry);
        AreaService<GameSplashPreloader>::get()->preloadSplash(game);
        fresh.push_back(std::make_shared<GameTask>(std::move(game)));
    }
    std::unordered_set<std::string> queued;
    for (const auto& task : gameTasksQueue_) queued.insert(task->game->id);
    for (const auto& task : fresh) {
        const bool known = queued.contains(task->game->id);
        const bool current = (currentGameTask_ && *currentGameTask_ == *task) || (runningTask_ && *runningTask_ == *task);
        if (!known && !current) gameTasksQueue_.push_back(task);
    }
    startNext();
}

void GameManager::cancelAllTasks() {
    std::weak_ptr<GameManager> weak = weak_from_this();
    gameQueue_->async([weak] {
        if (auto self = weak.lock()) self->handleCancelAll();
    });
}

void GameManager::handleCancelAll() {
    stopRunning();
    gameTasksQueue_.clear();
}

} // namespace kestrevane
