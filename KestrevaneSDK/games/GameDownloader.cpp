/*
 * Fetches a game's archive when the game has no index file yet, and otherwise brings its resource
 * files up to date one by one, reporting through callbacks set by the owner. Requests go to the
 * download service, whose handlers return on the delivery queue. The run number ties this
 * together: cancel() raises it, and a handler that captured an older number reports nothing. The
 * resource pass is a loop spread over callbacks: downloadResources() finds the next file to fetch,
 * and fetchResource() gets it and calls back with the following index.
 */
#include "KestrevaneSDK/games/GameDownloader.h"

#include <cstdio>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/Profiling.h"
#include "KestrevaneSDK/games/GameFileDigests.h"
#include "KestrevaneSDK/games/GameFileManager.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/platform/device/AppInfo.h"
#include "KestrevaneSDK/platform/device/DeviceInfo.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/Locale.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/NSFileManager.h"

namespace kestrevane {

namespace {

// A resource file that is present and valid is kept (see the header).
bool isKeptGameResource(const GameResource& resource, const std::string& path) {
    auto& files = platform::FileManager::defaultManager();
    // Only when both size and digest are known is the content checked, with the size first because
    // a mismatch spares the digest. If either is missing, being present is enough.
    if (resource.size && resource.sha1) {
        auto attributes = files.attributesOfItem(path);
        if (attributes.isFailure() || attributes.value().type != platform::FileType::regular) return false;
        // A negative size is refused before the cast, which would turn -1 into
        // 18446744073709551615.
        if (*resource.size < 0 || attributes.value().size != static_cast<std::uint64_t>(*resource.size)) return false;
        return GameFileDigests::shared().matches(path, *resource.sha1);
    }
    return files.fileExists(path);
}

} // namespace

GameDownloader::GameDownloader(std::shared_ptr<platform::DispatchQueue> deliveryQueue)
    : deliveryQueue_(deliveryQueue), service_(GameDownloadService::make(std::move(deliveryQueue))) {}

GameDownloader::~GameDownloader() { service_->invalidate(); }

// Local caches are bypassed, so a file changed at the same address is fetched anew. Each request
// gets a fresh X-Request-id.
platform::URLRequest GameDownloader::makeRequest(const platform::URL& url) {
    platform::URLRequest request(url, platform::URLRequest::CachePolicy::reloadIgnoringLocalCacheData, 15);
    request.httpMethod = "GET";
    request.setValue(NetworkService::userAgent(), "User-Agent");
    const auto languages = platform::Locale::preferredLanguages();
    if (!languages.empty()) request.setValue(languages.front(), "Accept-Language");
    request.setValue(platform::AppInfo::current().bundleIdentifier, "X-App-Package-Id");
    request.setValue(platform::UUID().uuidString(), "X-Request-id");
    if (Kestrevane::shared().isDeviceIDEnabled.load()) {
        request.setValue(platform::DeviceInfo::current().identifierForVendor.value_or(""), "X-Device-Id");
    }
    return request;
}

// Returns an error only when the archive address makes no web URL; later failures arrive through
// the callbacks. If no resource needs fetching, resourcesUpdated is called before this method
// returns.
std::optional<GameError> GameDownloader::download(const GamePointer& game) {
    // Whatever ran before belongs to an older run: it stops here.
    cancel();
    // Read after cancel() has raised it: if the number was 4, this run is 5 and handlers left from
    // before still hold 4.
    const Run run = run_;
    if (GameFileManager::indexFilePath(*game)) {
        downloadResources(game, 0, [this, game, run] {
            if (resourcesUpdated) resourcesUpdated(game, run);
        });
        return std::nullopt;
    }
    const auto url = platform::URL::makeWeb(game->zipURL);
    if (!url) return GameError::zip;

    // Started only once the address has proved usable, so a refused one leaves no timing open.
    const auto timing = AreaService<Profiling>::get()->startTask(TimingKind::gameDownload, std::nullopt,
                                                                 platform::Clock::shared().now());
    NSFileManager::createCatcheIfNeeded();
    // The body goes beside the archive path, under a name such as "<archive>.download.3" once the
    // service has added its number, so the archive path itself is not written here.
    auto transfer = service_->download(makeRequest(*url), GameFileManager::archivePath(game->name()) + ".download");
    currentDownloadTask_ = transfer;
    transfer->progressHandler = [this, game, run](double fraction) {
        if (run == run_ && downloadProgress) downloadProgress(fraction, game, run);
    };
    transfer->completionHandler = [this, game, run, timing](ResultType<std::string> result) {
        if (timing) {
            AreaService<Profiling>::get()->completeTask(*timing, platform::Clock::shared().now(),
                                                        TimingKind::gameDownload, "game_download");
        }
        // An outcome of an older run has no receiver, so its file is deleted. After a failure the
        // service has already removed it.
        if (run != run_) {
            if (result.isSuccess()) platform::FileManager::defaultManager().removeItem(result.value());
            return;
        }
        currentDownloadTask_ = nullptr;
        if (downloadComplete) downloadComplete(std::move(result), game, run);
    };
    // Resumed last, when both handlers are in place, so no report can find them unset.
    if (transfer->task) transfer->task->resume();
    return std::nullopt;
}

// Continues the pass at `index` and stops at the first file that must be fetched. If file 0 is
// kept, 1 has no address and 2 is missing, it fetches 2 and is called again with 3. `complete`
// runs once the end is reached; a failed or superseded pass drops it.
void GameDownloader::downloadResources(const GamePointer& game, std::size_t index, std::function<void()> complete) {
    const Run run = run_;
    if (!game->resources) {
        if (complete) complete();
        return;
    }
    const auto& resources = *game->resources;
    for (; index < resources.size(); ++index) {
        if (run != run_) return;
        const GameResource& resource = resources[index];
        // An entry that cannot be used is passed over, and the rest are still fetched.
        if (!resource.key || !resource.url) continue;
        const auto target = GameFileManager::resourceFilePath(*game, *resource.key);
        if (!target) {
            logWarning(KSVLogLevel::reader, "The game resource key \"" + *resource.key + "\" is no file name; skipped",
                       "downloadResources(game:index:complete:)", __LINE__);
            continue;
        }
        platform::FileManager::defaultManager().createDirectory(GameFileManager::resourcesFolderPath(*game), true);
        if (isKeptGameResource(resource, *target)) continue;
        const auto url = platform::URL::makeWeb(*resource.url);
        if (!url) continue;
        // `complete` moves on with the fetch, and the return keeps it to one resource transfer at
        // a time.
        fetchResource(game, index, *target, *url, std::move(complete));
        return;
    }
    if (complete) complete();
}

void GameDownloader::fetchResource(const GamePointer& game, std::size_t index, const std::string& target,
                                   const platform::URL& url, std::function<void()> complete) {
    const Run run = run_;
    // The temporary file lies in the target's own folder, so the later rename stays on one file
    // system, which it needs to succeed.
    auto transfer = service_->download(makeRequest(url), target + ".download");
    resourceDownloadTask_ = transfer;
    transfer->progressHandler = [this, game, run](double fraction) {
        if (run == run_ && resourcesProgress) resourcesProgress(fraction, game, run);
    };
    transfer->completionHandler = [this, game, run, index, target,
                                   complete = std::move(complete)](ResultType<std::string> result) mutable {
        auto& files = platform::FileManager::defaultManager();
        if (run != run_) {
            if (result.isSuccess()) files.removeItem(result.value());
            return;
        }
        // One failed resource ends the pass: the remaining ones are not requested and `complete`
        // is not called.
        if (result.isFailure()) {
            if (downloadError) downloadError(GameError::download, result.error(), game, run);
            return;
        }
        // The fetched file replaces the old one in one step.
        if (::rename(result.value().c_str(), target.c_str()) != 0) {
            files.removeItem(result.value());
            // The transfer itself succeeded, so there is no transfer error to pass along.
            if (downloadError) downloadError(GameError::local, std::nullopt, game, run);
            return;
        }
        // Cleared before going on, because the next call may store a new transfer here. Clearing
        // afterwards would lose that one, and cancel() could not reach it.
        resourceDownloadTask_ = nullptr;
        downloadResources(game, index + 1, std::move(complete));
    };
    if (transfer->task) transfer->task->resume();
}

void GameDownloader::cancel() {
    // Raised even when nothing is running, so each call makes all handlers set up before it stale.
    ++run_;
    if (currentDownloadTask_) currentDownloadTask_->cancel();
    if (resourceDownloadTask_) resourceDownloadTask_->cancel();
    currentDownloadTask_ = nullptr;
    resourceDownloadTask_ = nullptr;
}

} // namespace kestrevane
