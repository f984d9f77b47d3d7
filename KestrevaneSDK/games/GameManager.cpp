/*
 * Gets games ready to play, one at a time, from a queue of tasks used on one serial dispatch
 * queue. A request is answered from disk when the files pass their check; otherwise its task moves
 * to the front, and its archive is downloaded, unpacked and completed with resource files before
 * the reader is answered and the next task starts. Preloading adds tasks without readers at the
 * back. Reports from the downloader carry a run, compared with the current one so that superseded
 * work cannot finish a newer task. The launch request is separate and answers on the main queue.
 */
#include "KestrevaneSDK/games/GameManager.h"

#include <algorithm>
#include <unordered_set>

#include "KestrevaneSDK/cache/LocalCacheManager.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/games/GameArchiver.h"
#include "KestrevaneSDK/games/GameDownloader.h"
#include "KestrevaneSDK/games/GameManagerState.h"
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

// A failed game transfer as the reader hears of it: `game`, with the transport's failure or
// the answer's status.
NetworkError gameFailure(const GameTransferError& transfer) {
    // A transport failure takes precedence over a status. A status of 404 is passed on, while 200
    // with some other failure gives the plain game error, since the status explains nothing.
    if (transfer.urlError) return NetworkError::game().withTransportError(*transfer.urlError);
    if (transfer.statusCode && (*transfer.statusCode < 200 || *transfer.statusCode > 299))
        return NetworkError::game().withStatus(*transfer.statusCode);
    return NetworkError::game();
}

// Answers the reader of `task` (when one waits) and lets it go.
void answerGameReader(GameTask& task, GameTask::GameResult result) {
    // The callback is moved out and both fields are cleared before it runs, so a task answered
    // twice calls its reader once. Callers such as stopRunning depend on this.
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
    // Only letters and digits stay as they are, so a "/" inside an id is encoded and cannot be
    // mistaken for the separator of instanceDataKey.
    return platform::addingPercentEncoding(text, platform::URLCharacterSet::alphanumerics()).value_or(text);
}

} // namespace

GameManager& GameManager::shared() {
    // The pointer is allocated and never freed, so the manager is not destroyed at process exit
    // while queued work may still use it.
    static std::shared_ptr<GameManager>* manager = new std::shared_ptr<GameManager>(make());
    return **manager;
}

std::shared_ptr<GameManager> GameManager::make() {
    std::shared_ptr<GameManager> manager(new GameManager());
    // Wiring needs weak_from_this, which is empty until a shared pointer owns the manager, so it
    // cannot be done in the constructor.
    manager->wireDownloader();
    return manager;
}

GameManager::GameManager()
    : gameQueue_(platform::DispatchQueue::create("com.kestrevane.game", platform::DispatchQueue::Attributes::serial)),
      impl_(new Impl()) {
    // The downloader gets the same serial queue, so its reports and the request handlers do not
    // overlap, and the state in impl_ needs no lock.
    impl_->gameDownloader = std::make_unique<GameDownloader>(gameQueue_);
}

GameManager::~GameManager() {
    // Nothing of what still runs may reach this manager: the downloader's reports check their run.
    impl_->gameDownloader->cancel();
}

void GameManager::wireDownloader() {
    // The manager owns the downloader and the downloader owns these handlers; a shared pointer
    // captured here would form a cycle and neither would be freed.
    std::weak_ptr<GameManager> weak = weak_from_this();
    // The downloader reports on the game queue, so each handler runs there directly.
    impl_->gameDownloader->downloadProgress = [weak](
        double fraction, const std::shared_ptr<Game>& game, GameDownloader::Run) {
        auto self = weak.lock();
        // Downloading fills the first half of the bar: a download at 0.6 is reported as 0.3.
        if (self && self->isCurrent(game)) self->report(fraction * 0.5);
    };
    impl_->gameDownloader->downloadComplete = [weak](ResultType<std::string> result, const std::shared_ptr<Game>& game,
                                               GameDownloader::Run run) {
        if (auto self = weak.lock()) self->onArchiveComplete(std::move(result), game, run);
    };
    impl_->gameDownloader->resourcesProgress = [weak](
        double fraction, const std::shared_ptr<Game>& game, GameDownloader::Run) {
        if (auto self = weak.lock()) self->onResourcesProgress(fraction, game);
    };
    impl_->gameDownloader->downloadError = [weak](GameError, const std::optional<GameTransferError>& transfer,
                                                  const std::shared_ptr<Game>& game, GameDownloader::Run run) {
        auto self = weak.lock();
        // A late failure from a superseded run is dropped here; otherwise it could fail a newer
        // task for the same game id.
        if (self && run == self->impl_->gameDownloader->currentRun())
            self->finishFailed(game, transfer ? gameFailure(*transfer) : NetworkError::game());
    };
    impl_->gameDownloader->resourcesUpdated = [weak](const std::shared_ptr<Game>& game, GameDownloader::Run run) {
        if (auto self = weak.lock()) self->onResourcesUpdated(game, run);
    };
}

// ---- launch -------------------------------------------------------------------------------------

std::string GameManager::instanceDataKey(const std::string& userID, const std::string& gameID) {
    // User "a/b" with game "c" gives "a%2Fb/c", while user "a" with game "b/c" gives "a/b%2Fc", so
    // the two pairs stay distinct.
    return percentEncodedGameKeyPart(userID) + "/" + percentEncodedGameKeyPart(gameID);
}

std::optional<std::string> GameManager::instanceData(const std::string& userID, const std::string& gameID) {
    auto& store = LocalCacheManager::shared();
    if (auto value = store.get(instanceDataKey(userID, gameID), LocalCacheType::game)) return value;
    // Falls back to the two ids simply joined, a key that launchGame does not write; it stores
    // under the encoded key only.
    return store.get(userID + gameID, LocalCacheType::game);
}

void GameManager::launchGame(const std::string& id, std::function<void(LaunchResult)> complete) {
    // Moves the callback out when called, so it can be used once; each path below calls it exactly
    // once. The reader runs on the main queue, never inside the network completion.
    auto answer = [complete = std::move(complete)](LaunchResult result) mutable {
        platform::MainQueue::shared().async([complete = std::move(complete), result = std::move(result)]() mutable {
            if (complete) complete(std::move(result));
        });
    };
    gameQueue_->async([id, answer = std::move(answer)]() mutable {
        // The completion uses nothing of the manager, so it neither holds a pointer to it nor
        // returns to the game queue.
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
            // The answer is parsed a second time to reach "instanceUserData" as raw JSON. It is
            // stored only when it is an object and settings exist; otherwise the launch still
            // succeeds and any value stored earlier remains.
            auto parsed = platform::JSONReader::parse(text);
            if (settings && parsed.is_object()) {
                auto data = parsed.find("instanceUserData");
                if (data != parsed.end() && data->is_object()) {
                    LocalCacheManager::shared().set(data->dump(), instanceDataKey(settings->userID, id), LocalCacheType::game);
                }
            }
            // Answered after the store is written, so a reader that asks for the instance data on
            // success finds the new value.
            answer(LaunchResult::success(std::move(*game)));
        });
    });
}

// ---- getting a game ---------------------------------------------------------------------------------

void GameManager::getGame(std::shared_ptr<Game> game, std::function<void(double)> progress,
                          std::function<void(GameResult)> complete) {
    // Both callbacks run on the game queue, not the main one, so a reader that touches the
    // interface must switch queues itself. If the manager is gone before the block runs, the
    // reader is still answered, as cancelled.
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
    if (impl_->runningTask && impl_->runningTask->game->id == game->id &&
        sameArchive(*impl_->runningTask->game, *game)) {
        // A task has room for one reader, so the earlier one is answered as cancelled before its
        // callbacks are replaced.
        answerGameReader(*impl_->runningTask, GameResult::failure(NetworkError::cancelled()));
        // The downloader goes on with the game object it was given. onResourcesUpdated notices the
        // different pointer and walks the new object's resources before answering.
        impl_->runningTask->game = game;
        impl_->runningTask->readerGameComplete = std::move(complete);
        impl_->runningTask->readerGameProgress = std::move(progress);
        impl_->currentGameTask = impl_->runningTask;
        return;
    }
    // Serving from disk leaves the queue and any running task as they are. When the index file is
    // absent, this call has already removed the name folder, so the download starts from nothing.
    if (auto index = GameFileManager::indexFilePath(*game)) {
        switch (GameFileCheck::check(*game)) {
        case GameFileCheck::Verdict::passed:
            if (complete) complete(GameResult::success(GameFiles{*index, GameFileCheck::listsCodeDigest(*game)}));
            return;
        case GameFileCheck::Verdict::mismatch:
            // A mismatch ends the request without deleting or downloading anything.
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

    auto found = std::find_if(impl_->gameTasksQueue.begin(), impl_->gameTasksQueue.end(),
                              [&](const auto& task) { return task->game->id == game->id; });
    // False only when the game's task is already the head. Otherwise running work stops and the
    // task moves or is added to the front: with A, B, C queued, asking for C gives C, A, B, and
    // asking for D gives D, A, B, C. The interrupted task stays queued and is started again later.
    // The second test covers an empty queue, where begin and end are equal.
    if (found != impl_->gameTasksQueue.begin() || found == impl_->gameTasksQueue.end()) {
        stopRunning();
        std::shared_ptr<GameTask> task;
        if (found != impl_->gameTasksQueue.end()) {
            // Copied before the erase, which invalidates the iterator and drops the queue's own
            // reference.
            task = *found;
            impl_->gameTasksQueue.erase(found);
        } else {
            task = std::make_shared<GameTask>(game);
        }
        impl_->gameTasksQueue.push_front(task);
    }
    auto head = impl_->gameTasksQueue.front();
    // A reader that waited for the head's earlier work no longer does.
    answerGameReader(*head, GameResult::failure(NetworkError::cancelled()));
    // The requested game carries the launch details.
    head->game = game;
    head->readerGameComplete = std::move(complete);
    head->readerGameProgress = std::move(progress);
    // A task that was interrupted may still hold a sum from its earlier resource files.
    head->fullResourceProgress = 0;
    start(head);
}

void GameManager::stopRunning() {
    // Cancelled before any reader is answered, so the old work is already stopped when the
    // callbacks run. The tasks themselves stay in the queue; only handleCancelAll drops them.
    impl_->gameDownloader->cancel();
    for (auto& task : impl_->gameTasksQueue) answerGameReader(*task, GameResult::failure(NetworkError::cancelled()));
    // Does nothing when the running task was in the queue, as its reader was answered by the loop;
    // it matters for one that is not.
    if (impl_->runningTask) answerGameReader(*impl_->runningTask, GameResult::failure(NetworkError::cancelled()));
    impl_->runningTask = nullptr;
    impl_->currentGameTask = nullptr;
}

void GameManager::start(const std::shared_ptr<GameTask>& task) {
    impl_->runningTask = task;
    impl_->currentGameTask = task;
    // Left at 1 by an earlier unpack, this would hold back every report of the next one until its
    // end, because 0.5 - 1 is below the 0.01 step.
    impl_->lastUnpackReport = 0;
    // A result that tests true means the download could not start, so the task fails at once and
    // the next gets its turn.
    if (impl_->gameDownloader->download(task->game)) finishFailed(task->game, NetworkError::game());
}

void GameManager::startNext() {
    std::weak_ptr<GameManager> weak = weak_from_this();
    impl_->steps.run([weak] {
        // The conditions are tested when the step runs, not when it is requested, so a task
        // started in the meantime is not displaced.
        auto self = weak.lock();
        if (self && !self->impl_->runningTask && !self->impl_->gameTasksQueue.empty())
            self->start(self->impl_->gameTasksQueue.front());
    });
}

void GameManager::removeTask(const std::shared_ptr<GameTask>& task) {
    // The task is usually the head: found at once.
    const auto found = std::find(impl_->gameTasksQueue.begin(), impl_->gameTasksQueue.end(), task);
    // Tasks are compared by pointer, and one that has already left the queue is ignored.
    if (found != impl_->gameTasksQueue.end()) impl_->gameTasksQueue.erase(found);
}

bool GameManager::isCurrent(const std::shared_ptr<Game>& game) const {
    // Compared by id rather than by pointer, so a reader that joined with its own game object
    // still receives progress from work begun with an earlier one.
    return impl_->currentGameTask && impl_->currentGameTask->game->id == game->id;
}

void GameManager::report(double fraction) {
    // A preloaded task has no progress callback until a reader joins it, so its progress goes
    // nowhere.
    if (impl_->currentGameTask && impl_->currentGameTask->readerGameProgress)
        impl_->currentGameTask->readerGameProgress(fraction);
}

void GameManager::finishFailed(const std::shared_ptr<Game>& game, const NetworkError& error) {
    // A failure for a game other than the running one is ignored, so it cannot end someone else's
    // task.
    if (!impl_->runningTask || impl_->runningTask->game->id != game->id) return;
    // The local copy keeps the task alive while the queue and both task fields let go of it.
    auto task = impl_->runningTask;
    answerGameReader(*task, GameResult::failure(error));
    // The failed task leaves the queue; the next one starts.
    removeTask(task);
    // Must be cleared before startNext, which starts nothing while a task is running.
    impl_->runningTask = nullptr;
    if (impl_->currentGameTask == task) impl_->currentGameTask = nullptr;
    startNext();
}

void GameManager::onArchiveComplete(ResultType<std::string> result, const std::shared_ptr<Game>& game,
                                    GameDownloader::Run run) {
    if (run != impl_->gameDownloader->currentRun() || !impl_->runningTask || impl_->runningTask->game->id != game->id) {
        // A download that finished for superseded work leaves an archive that nothing will unpack,
        // so it is deleted here.
        if (result.isSuccess()) platform::FileManager::defaultManager().removeItem(result.value());
        return;
    }
    if (result.isFailure()) return finishFailed(game, gameFailure(result.error()));
    if (isCurrent(game)) report(0.5);
    bool unpacked = false;
    GameArchiver archiver;
    // Both callbacks refer to local variables, and the result is read on the next statement, so
    // this relies on unzip calling them before it returns. Other work on the game queue waits
    // until unpacking ends.
    archiver.unzip(
        *game, result.value(),
        [this, &game](double fraction) {
            // One report per hundredth is plenty for a progress bar.
            if (!isCurrent(game) || (fraction < 1 && fraction - impl_->lastUnpackReport < 0.01)) return;
            impl_->lastUnpackReport = fraction;
            // Unpacking covers 0.5 to 0.9 of the bar: half unpacked gives 0.5 + 0.5 * 0.4 = 0.7.
            report(0.5 + fraction * 0.4);
        },
        [&unpacked](bool ok) { unpacked = ok; });
    if (!unpacked) return finishFailed(game, NetworkError::game());
    std::weak_ptr<GameManager> weak = weak_from_this();
    // The run is passed along, so a cancellation during the resource downloads also makes this
    // completion stale.
    impl_->gameDownloader->downloadResources(game, 0, [weak, game, run] {
        if (auto self = weak.lock()) self->onResourcesUpdated(game, run);
    });
}

void GameManager::onResourcesProgress(double fraction, const std::shared_ptr<Game>& game) {
    // Also protects the lines below: the current task is known to exist, and the count used as a
    // divisor is not zero.
    if (!isCurrent(game) || !game->resources || game->resources->empty()) return;
    const double count = static_cast<double>(game->resources->size());
    auto& task = *impl_->currentGameTask;
    // Resources fill the last tenth in equal shares, whatever their sizes. With four files, two
    // done and the third at half: 0.9 + 0.1 * (0.5 + 0.125) = 0.9625. The cap absorbs rounding,
    // and holds the bar at 1 when a joined request causes a second walk, since the sum is not
    // reset for it.
    report(std::min(1.0, 0.9 + 0.1 * (task.fullResourceProgress + fraction / count)));
    if (fraction >= 1.0) task.fullResourceProgress += 1.0 / count;
}

void GameManager::onResourcesUpdated(const std::shared_ptr<Game>& game, GameDownloader::Run run) {
    if (run != impl_->gameDownloader->currentRun() || !impl_->runningTask ||
        impl_->runningTask->game->id != game->id)
        return;
    auto task = impl_->runningTask;
    // Compared by pointer, because a joined request has the same id but may list other resources.
    if (task->game != game) {
        // A request joined while another description of the game was worked on: its own list
        // of resource files is walked too (files already valid cost no request).
        std::weak_ptr<GameManager> weak = weak_from_this();
        auto requested = task->game;
        impl_->gameDownloader->downloadResources(requested, 0, [weak, requested, run] {
            if (auto self = weak.lock()) self->onResourcesUpdated(requested, run);
        });
        // The task stays running and its reader waits; the completion above comes back here with
        // the requested game. If yet another request has joined by then, the walk is repeated for
        // that one.
        return;
    }
    auto result = GameResult::failure(NetworkError::game());
    if (auto index = GameFileManager::indexFilePath(*game)) {
        // Here the verdict only sets the flag handed to the reader and does not turn the answer
        // into a failure. A game that lists no code digest gets false without being checked.
        const bool checked =
            GameFileCheck::listsCodeDigest(*game) && GameFileCheck::check(*game) == GameFileCheck::Verdict::passed;
        // Without an index file the failure prepared above stands, and the lookup has removed the
        // game's folder.
        result = GameResult::success(GameFiles{*index, checked});
    }
    answerGameReader(*task, std::move(result));
    removeTask(task);
    impl_->runningTask = nullptr;
    if (impl_->currentGameTask == task) impl_->currentGameTask = nullptr;
    startNext();
}

// ---- preload and cancel ---------------------------------------------------------------------

void GameManager::preloadGames() {
    std::weak_ptr<GameManager> weak = weak_from_this();
    gameQueue_->async([weak] {
        NetworkService::shared().preloadGames([weak](NetworkResult result) {
            auto self = weak.lock();
            // Preloading has no reader to inform, so a failed request or an unreadable list simply
            // ends it.
            if (!self || result.isFailure()) return;
            const Data& bytes = result.value().bytes();
            std::vector<PreloadGame> entries;
            try {
                entries = PreloadGame::decodeList(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            } catch (const DecodingError&) {
                return;
            }
            // Back to the game queue, because handlePreload changes the task queue and the running
            // state.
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
        // Requested for every entry, including games whose task is already queued or running.
        AreaService<GameSplashPreloader>::get()->preloadSplash(game);
        fresh.push_back(std::make_shared<GameTask>(std::move(game)));
    }
    std::unordered_set<std::string> queued;
    // Taken from the queue as it stood before any of the new tasks are added.
    for (const auto& task : impl_->gameTasksQueue) queued.insert(task->game->id);
    for (const auto& task : fresh) {
        const bool known = queued.contains(task->game->id);
        const bool current = (impl_->currentGameTask && *impl_->currentGameTask == *task) ||
                             (impl_->runningTask && *impl_->runningTask == *task);
        // Added at the back without a reader, so preloads wait behind tasks already queued, while
        // a game someone asks for is moved ahead of them.
        if (!known && !current) impl_->gameTasksQueue.push_back(task);
    }
    // Has an effect only when nothing is running; otherwise the new tasks wait for the running one
    // to finish.
    startNext();
}

void GameManager::cancelAllTasks() {
    std::weak_ptr<GameManager> weak = weak_from_this();
    gameQueue_->async([weak] {
        if (auto self = weak.lock()) self->handleCancelAll();
    });
}

void GameManager::handleCancelAll() {
    // Comes before the clearing, because it answers readers by walking the queue; clearing first
    // would leave the readers of queued tasks without an answer.
    stopRunning();
    impl_->gameTasksQueue.clear();
}

} // namespace kestrevane
