#pragma once
// Fetches a game's archive and its resource files for the game manager.
//
// - `download(game)`: for a game whose folder already holds "index.html", only the resource
//   walk runs (ending in `resourcesUpdated`). Otherwise the archive is fetched into
//   "<caches>/Kestrevane/<name>.zip.download" and handed to `downloadComplete` (the file is
//   the receiver's from then on); its progress goes to `downloadProgress`. An archive address
//   that is no URL answers GameError::zip and starts nothing.
// - `downloadResources(game, index, complete)`: walks `game.resources` from `index`, one file
//   at a time. An entry without a URL or key, with a key that is not one safe file name, or
//   with an address that is no URL is skipped (a bad key is logged). A file that is present and
//   valid is kept: with both size and SHA-1, valid means that length and digest; otherwise
//   present is enough. Others are fetched into the resource folder and replace the file at
//   once. `complete` follows the last entry; the first failed fetch reports `downloadError`
//   (GameError::download) instead and ends the walk.
// - `cancel()`: stops the running transfers and the walk; nothing of what ran before is
//   reported afterwards.
//
// Every report, and the walk itself, runs on the delivery queue given at creation (a serial
// queue); every call must be made on that queue too. Each report carries the run it belongs
// to: a new `download` and every `cancel()` start a new run.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "KestrevaneSDK/games/GameDownloadService.h"
#include "KestrevaneSDK/games/GameError.h"
#include "KestrevaneSDK/models/Game.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/net/URLRequest.h"

namespace kestrevane {

class GameDownloader {
public:
    using Run = std::uint64_t;
    using GamePointer = std::shared_ptr<Game>;

    explicit GameDownloader(std::shared_ptr<platform::DispatchQueue> deliveryQueue);
    ~GameDownloader();
    GameDownloader(const GameDownloader&) = delete;
    GameDownloader& operator=(const GameDownloader&) = delete;

    std::function<void(double, const GamePointer&, Run)> downloadProgress;
    std::function<void(double, const GamePointer&, Run)> resourcesProgress;
    std::function<void(ResultType<std::string>, const GamePointer&, Run)> downloadComplete;
    /// With the failed transfer's error (none when the error is not the transfer's).
    std::function<void(GameError, const std::optional<GameTransferError>&, const GamePointer&, Run)> downloadError;
    std::function<void(const GamePointer&, Run)> resourcesUpdated;

    /// Starts the game's work as a new run (see above); GameError::zip when the archive address
    /// is no URL.
    std::optional<GameError> download(const GamePointer& game);
    /// Walks the resources of `game` from `index` within the current run.
    void downloadResources(const GamePointer& game, std::size_t index, std::function<void()> complete);
    /// Cancels the transfers and starts a new run.
    void cancel();
    /// The run whose reports count now.
    Run currentRun() const { return run_; }

    /// GET with "User-Agent", "Accept-Language" (the first preferred language, when there is
    /// one), "X-App-Package-Id" (when the application has an identifier), a fresh
    /// "X-Request-id" and, while device ids are on, "X-Device-Id"; reloading, 15 s time-out.
    /// No authorisation, session or user header.
    static platform::URLRequest makeRequest(const platform::URL& url);

    const std::shared_ptr<GameDownloadService>& gameDownloadService() const { return service_; }

private:
    void fetchResource(const GamePointer& game, std::size_t index, const std::string& target,
                       const platform::URL& url, std::function<void()> complete);

    const std::shared_ptr<platform::DispatchQueue> deliveryQueue_;
    const std::shared_ptr<GameDownloadService> service_;
    std::shared_ptr<GameDownloadTask> currentDownloadTask_;
    std::shared_ptr<GameDownloadTask> resourceDownloadTask_;
    Run run_ = 1;
};

} // namespace kestrevane
