/*
 * Loads each game's splash image and animation from a file when there is one and from the network
 * otherwise, and hands the result to the main queue. Queued loads copy the game on the caller's
 * thread and keep only a weak reference to the original, which tells them whether the work is
 * still wanted. A load then takes the lock of its file and holds it across reading, checking,
 * fetching and writing. The two kinds differ in their checks: a stale image is still shown and
 * then refreshed, while an animation is delivered only when its size and SHA-1 match.
 */
#include "KestrevaneSDK/games/GameSplashCache.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/net/URLRequest.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"

namespace kestrevane {

namespace {

// What tests may change (see setQueuesHeld, setReadTimeout).
struct GameSplashCacheHooks {
    // Guards both held and readTimeout, which tests set on one thread while loads read them on
    // others.
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    // Empty means that GameSplashCache::readTimeout applies.
    std::optional<double> readTimeout;
};

GameSplashCacheHooks& splashHooks() {
    // Allocated and never freed, so a queue thread still running at process exit does not meet a
    // destroyed mutex.
    static auto& hooks = *new GameSplashCacheHooks();
    return hooks;
}

constexpr std::size_t kSplashQueueCount = 4;

// Loads of one file never overlap: a lock per file, held from the first look at the file to
// its write. Entries of files nobody loads any more are dropped as new ones come.
std::shared_ptr<std::mutex> splashFileLock(const std::string& path) {
    static std::mutex registryMutex;
    static auto& registry = *new std::map<std::string, std::weak_ptr<std::mutex>>();
    std::lock_guard lock(registryMutex);
    auto& entry = registry[path];
    // Gives null both for a path seen for the first time and for one whose last load has ended;
    // either way a new mutex is made. While any load of the path still holds the mutex, later ones
    // get the same one, which is what makes them wait.
    auto fileLock = entry.lock();
    if (fileLock) return fileLock;
    fileLock = std::make_shared<std::mutex>();
    entry = fileLock;
    // Expired entries are swept only once there are more than 64, so small registries skip the
    // scan. The entry just made survives because fileLock still owns its mutex.
    if (registry.size() > 64) std::erase_if(registry, [](const auto& item) { return item.second.expired(); });
    return fileLock;
}

using SplashQueueSet = std::array<std::shared_ptr<platform::DispatchQueue>, kSplashQueueCount>;

// The queues of one label, made on first use and kept (an idle queue owns no thread).
const SplashQueueSet& splashQueueSet(const std::string& label) {
    static std::mutex setsMutex;
    // The sets sit behind shared pointers, so references handed out earlier stay valid when the
    // vector grows and moves its elements.
    static auto& sets = *new std::vector<std::pair<std::string, std::shared_ptr<SplashQueueSet>>>();
    std::lock_guard lock(setsMutex);
    for (auto& [existing, queues] : sets) {
        if (existing == label) return *queues;
    }
    auto set = std::make_shared<SplashQueueSet>();
    for (auto& queue : *set) {
        queue = platform::DispatchQueue::create(label, platform::DispatchQueue::Attributes::serial,
                                                platform::DispatchQueue::QoS::utility);
    }
    sets.emplace_back(label, set);
    return *set;
}

// The queues of a label take loads in turn.
platform::DispatchQueue& nextSplashQueue(const std::string& label) {
    static std::atomic<std::size_t> turn{0};
    // One counter serves both labels: an image, an animation and another image asked for in that
    // order go to queues 0, 1 and 2 of their own sets. The atomic increment lets callers on
    // different threads draw a turn without a lock.
    return *splashQueueSet(label)[turn++ % kSplashQueueCount];
}

// Blocks the queue's own thread, so everything behind this load on the same serial queue waits
// too. Returns at once when the queues are not held.
void waitWhileSplashQueuesHeld() {
    auto& hooks = splashHooks();
    std::unique_lock lock(hooks.mutex);
    hooks.changed.wait(lock, [&hooks] { return !hooks.held; });
}

// "<prefix><id><suffix>", or "<prefix><MD5 of id><suffix>" when that is no plain file name.
std::string splashFileName(const std::string& prefix, const std::string& id, const std::string& suffix) {
    std::string name = prefix + id + suffix;
    if (isSafeCacheFileName(name)) return name;
    logWarning(KSVLogLevel::reader, "The game id is not usable in a file name; its MD5 text is used instead",
               "splashFileName", __LINE__);
    return prefix + MD5(id) + suffix;
}

// The bytes at an http(s) address, or nothing: no such address, a transport failure, an
// answer outside 2xx.
std::optional<Data> readSplashURL(const std::optional<std::string>& address) {
    auto url = platform::URL::makeWeb(address.value_or(""));
    if (!url) return std::nullopt;
    double timeout = GameSplashCache::readTimeout;
    {
        // The value is copied out and the lock released before the transfer starts, so a slow
        // fetch does not block the test hooks.
        std::lock_guard lock(splashHooks().mutex);
        timeout = splashHooks().readTimeout.value_or(timeout);
    }
    platform::URLRequest request(*url, platform::URLRequest::CachePolicy::reloadIgnoringLocalCacheData, timeout);
    // Shared with the completion handler, because this function may give up and return first. A
    // late answer then still finds a living promise to fulfil, though nobody reads it.
    auto answer = std::make_shared<std::promise<std::optional<Data>>>();
    auto future = answer->get_future();
    auto task = NetworkService::shared().createURLSessionIfNeeded()->dataTask(
        std::move(request), [answer](std::optional<Data> data, std::optional<platform::HTTPURLResponse> response,
                                     std::optional<platform::URLError> error) {
            const bool accepted = !error && response && response->statusCode >= 200 && response->statusCode <= 299;
            // A 2xx answer without a body counts as success with empty data; 304 or 404 gives
            // nothing.
            answer->set_value(accepted ? std::optional<Data>(data.value_or(Data())) : std::nullopt);
        });
    task->resume();
    // The session ends every transfer by its idle time-out; this bound only guards the queue.
    if (future.wait_for(std::chrono::duration<double>(timeout + 30)) != std::future_status::ready) {
        task->cancel();
        return std::nullopt;
    }
    return future.get();
}

// Callers ignore the result: the fetched bytes are delivered regardless, and a file that could not
// be written just means another fetch at the next load.
bool writeSplashFile(const Data& data, const std::string& path) {
    return platform::FileManager::defaultManager().writeData(data, path, true);
}

std::optional<Data> readSplashFile(const std::string& path) {
    auto contents = platform::FileManager::defaultManager().contents(path);
    if (!contents.isSuccess()) return std::nullopt;
    return contents.value();
}

// A plain file of the same name also exists, so the directory flag has to be tested as well.
bool folderExists(const std::string& path) {
    bool isDirectory = false;
    return platform::FileManager::defaultManager().fileExists(path, &isDirectory) && isDirectory;
}

// The folder below the games folder, made when missing; false when it cannot be.
bool ensureSplashFolder(const std::string& folder) {
    if (!NSFileManager::createFolderIfNeeded(NSFileManager::gamesPath())) return false;
    if (folderExists(folder)) return true;
    platform::FileManager::defaultManager().createDirectory(folder, false);
    // Success is judged by looking again, not by the creation call. If a load on another queue
    // makes the folder between the check above and the creation, this one still goes on.
    return folderExists(folder);
}

// An empty completion is tolerated; the image is then dropped on the main queue.
void deliverSplashImage(const GameSplashCache::ImageCompletion& complete, platform::Image::Pointer image) {
    platform::MainQueue::shared().async([complete, image = std::move(image)] {
        if (complete) complete(image);
    });
}

void deliverSplashAnimation(const GameSplashCache::DataCompletion& complete, std::optional<Data> data) {
    // The lambda is mutable so that the data can be moved into the completion instead of copied.
    platform::MainQueue::shared().async([complete, data = std::move(data)]() mutable {
        if (complete) complete(std::move(data));
    });
}

// `game` is the game as it was when the load was asked for: the caller's thread may change the
// game itself meanwhile (its launch answer), which the load's thread must not read.
void runSplashImageLoad(const std::weak_ptr<Game>& weakGame, const std::shared_ptr<const Game>& game,
                        const GameSplashCache::ImageCompletion& complete) {
    // Waiting comes before the expiry check, so a game released while the queues are held is
    // noticed and its load ends without touching the disk.
    waitWhileSplashQueuesHeld();
    if (!game || weakGame.expired()) return deliverSplashImage(complete, nullptr);
    const std::string folder = appendingPathComponent(NSFileManager::gamesPath(), GameSplashCache::splashFolderName);
    if (!ensureSplashFolder(folder)) return deliverSplashImage(complete, nullptr);
    const std::string path = GameSplashCache::splashFilePath(*game);
    const std::optional<std::string> address = game->splashScreen ? game->splashScreen->url : std::nullopt;

    // The pointer is declared before the guard, so the mutex is unlocked before this reference to
    // it goes away. Swapping the two could destroy a locked mutex.
    auto fileLock = splashFileLock(path);
    std::lock_guard hold(*fileLock);
    if (auto cached = readSplashFile(path)) {
        // Delivered before the check and any fetch, so a slow network does not delay an image that
        // is already on disk. No later branch delivers again, which keeps the completion to one
        // run.
        deliverSplashImage(complete, platform::Image::fromData(*cached));
        if (GameSplashCache::isValidSplashData(*game, *cached)) return;
        // Stale: the image shown stands; the next start shows the new one.
        if (!platform::URL::makeWeb(address.value_or(""))) {
            platform::FileManager::defaultManager().removeItem(path);
            return;
        }
        // A failed fetch leaves the stale file in place: the next load shows it once more and
        // tries again.
        if (auto fresh = readSplashURL(address)) writeSplashFile(*fresh, path);
        return;
    }
    auto fetched = readSplashURL(address);
    if (!fetched) return deliverSplashImage(complete, nullptr);
    // Delivery comes first so that the image does not wait for the disk.
    deliverSplashImage(complete, platform::Image::fromData(*fetched));
    writeSplashFile(*fetched, path);
}

} // namespace

// ---- test hooks ------------------------------------------------------------------------------

void GameSplashCache::setQueuesHeld(bool held) {
    {
        std::lock_guard lock(splashHooks().mutex);
        splashHooks().held = held;
    }
    // Several queue threads may be waiting at once, so all are woken. The lock is already released
    // here, which lets them take it without waiting for this thread.
    splashHooks().changed.notify_all();
}

void GameSplashCache::waitForQueues() {
    for (const char* label : {"splashImage", "splashLottie"}) {
        // An empty block run synchronously on a serial queue returns only after the work queued
        // before it. Calling this while the queues are held with loads pending would not return.
        // The completions of finished loads may still be waiting on the main queue.
        for (const auto& queue : splashQueueSet(label)) queue->sync([] {});
    }
}

void GameSplashCache::setReadTimeout(std::optional<double> seconds) {
    std::lock_guard lock(splashHooks().mutex);
    splashHooks().readTimeout = seconds;
}

// ---- names and checks ------------------------------------------------------------------------

std::string GameSplashCache::splashFilePath(const Game& game) {
    return appendingPathComponent(appendingPathComponent(NSFileManager::gamesPath(), splashFolderName),
                                  splashFileName("splash_", game.id, ""));
}

std::string GameSplashCache::animationFilePath(const Game& game) {
    return appendingPathComponent(appendingPathComponent(NSFileManager::gamesPath(), animationFolderName),
                                  splashFileName("animation_", game.id, ".lottie"));
}

bool GameSplashCache::isValidSplashData(const Game& game, const Data& data) {
    if (!game.splashScreen || !game.splashScreen->size || !game.splashScreen->sha1) return true;
    // The cheap size comparison comes first, so data of the wrong length is never hashed.
    return static_cast<std::int64_t>(data.size()) == *game.splashScreen->size && sha1(data) == *game.splashScreen->sha1;
}

bool GameSplashCache::isValidAnimationData(const Game& game, const Data& data) {
    // Opposite to the splash check: a game without an animation makes any data invalid. A file
    // left from earlier is then removed by the loader, and with no address to fetch from the
    // result is no animation.
    if (!game.lottieAnimation) return false;
    return static_cast<std::int64_t>(data.size()) == game.lottieAnimation->size && sha1(data) == game.lottieAnimation->sha1;
}

// ---- loaders ---------------------------------------------------------------------------------

void GameSplashCache::loadSplashImage(const std::shared_ptr<Game>& game, ImageCompletion complete) {
    // Copied on the caller's thread, before queueing, so later changes to the game cannot race
    // with the load. The copy does not keep the original alive; only the weak pointer follows its
    // life. A null game leaves both empty, and the load delivers no image.
    std::shared_ptr<const Game> taken = game ? std::make_shared<const Game>(*game) : nullptr;
    nextSplashQueue("splashImage").async(
        [weakGame = std::weak_ptr<Game>(game), taken = std::move(taken), complete = std::move(complete)] {
            runSplashImageLoad(weakGame, taken, complete);
        });
}

void GameSplashCache::loadLottieAnimation(const std::shared_ptr<Game>& game, DataCompletion complete) {
    if (!game) return deliverSplashAnimation(complete, std::nullopt);
    const std::string folder = appendingPathComponent(NSFileManager::gamesPath(), animationFolderName);
    if (!ensureSplashFolder(folder)) return deliverSplashAnimation(complete, std::nullopt);
    const std::string path = animationFilePath(*game);

    auto fileLock = splashFileLock(path);
    std::lock_guard hold(*fileLock);
    if (auto cached = readSplashFile(path)) {
        if (isValidAnimationData(*game, *cached)) return deliverSplashAnimation(complete, std::move(cached));
        // Removed before fetching, so a failed or mismatching fetch leaves no file behind.
        platform::FileManager::defaultManager().removeItem(path);
    }
    auto fetched = readSplashURL(game->lottieAnimation ? game->lottieAnimation->url : std::nullopt);
    if (!fetched || !isValidAnimationData(*game, *fetched)) return deliverSplashAnimation(complete, std::nullopt);
    // The write has to precede the delivery, which moves the bytes away.
    writeSplashFile(*fetched, path);
    deliverSplashAnimation(complete, std::move(fetched));
}

void GameSplashCache::loadLottieAnimationInBackground(const std::shared_ptr<Game>& game, DataCompletion complete) {
    // The game as it is now (see runSplashImageLoad).
    std::shared_ptr<Game> taken = game ? std::make_shared<Game>(*game) : nullptr;
    nextSplashQueue("splashLottie").async(
        [weakGame = std::weak_ptr<Game>(game), taken = std::move(taken), complete = std::move(complete)] {
            waitWhileSplashQueuesHeld();
            // The expiry test follows the wait, as for images. Passing null for a released game
            // makes the loader deliver no animation, so the completion still runs.
            loadLottieAnimation(weakGame.expired() ? nullptr : taken, complete);
        });
}

} // namespace kestrevane
