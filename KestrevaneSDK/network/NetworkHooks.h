#pragma once
// Slots through which the network client reaches the areas above it (content caches,
// statistics, profiling); each higher area fills its slots in its install function. An
// empty slot means that service is absent: the step is skipped and the sequence goes on
// (a font step that is absent counts as done at once).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/Progress.h"
#include "KestrevaneSDK/platform/net/URLRequest.h"
#include "KestrevaneSDK/models/StoryAsset.h"

namespace kestrevane {

struct NetworkHooks {
    static NetworkHooks& shared();

    // ---- content caches ------------------------------------------------------------------
    /// Empties the content cache's list of the user's favorite stories.
    std::function<void()> clearCachedFavorites;
    /// Replaces the shared-assets list with the session's assets (then downloads what is
    /// missing).
    std::function<void(std::vector<StoryAsset> assets)> setStoryAssets;
    /// Downloads and registers the session's "font-face" assets, one after another, then
    /// calls `done` exactly once (on any thread).
    std::function<void(std::vector<StoryAsset> fontAssets, std::function<void()> done)> registerFontAssets;
    /// The session's shared assets in their stored order, as they are now (none when absent).
    std::function<std::vector<StoryAsset>()> storyAssets;

    // ---- least-recently-used file cache --------------------------------------------------
    /// Records a file just written into the cache folder: on top, dated now, replacing an
    /// entry with the same key. Any thread.
    std::function<void(const std::string& key, const std::string& linkKey, const std::string& fileName,
                       std::int64_t size)>
        addCachedFile;
    /// Marks the entry recorded under `key`, if there is one, as just used. Any thread.
    std::function<void(const std::string& key)> touchCachedFile;
    /// The file name recorded under `key`, or nothing; a found entry is marked as just used.
    /// Any thread.
    std::function<std::optional<std::string>(const std::string& key)> findCachedFile;

    // ---- editor bundle -------------------------------------------------------------------
    /// Downloads `request` into memory on the editor download service: `progress` gets the
    /// fraction received, `complete` the bytes of a 2xx answer or nothing (any failure, also a
    /// cancelled download), exactly once; both on the main queue. Absent: nothing is fetched.
    std::function<void(platform::URLRequest request, std::function<void(double)> progress,
                       std::function<void(std::optional<Data>)> complete)>
        downloadEditorArchive;
    /// Hands the progress of an unpacking to the editor service (whose cancel reaches it) and
    /// takes it back when the unpacking has ended.
    std::function<void(std::shared_ptr<platform::Progress>)> addUnzipProgress;
    std::function<void(std::shared_ptr<platform::Progress>)> removeUnzipProgress;

    // ---- profiling -----------------------------------------------------------------------
    /// Starts a request timing of `kind` (0 is the session opening) at `date`; returns its
    /// key, or nothing when the timing has no name.
    std::function<std::optional<std::string>(int kind, std::optional<std::string> name, double date)>
        startProfilingTask;
    /// Ends the timing of `key` at `date` and reports it while profiling is on.
    std::function<void(const std::string& key, double date, int kind, std::optional<std::string> name)>
        completeProfilingTask;
    /// Whether request timings may be reported for the session.
    std::function<void(bool)> setNeedProfiling;

    // ---- statistics ----------------------------------------------------------------------
    /// Switches of the reading, event, in-app message and banner statistics senders.
    std::function<void(bool)> setReadingStatisticsAllowed;
    std::function<void(bool)> setEventStatisticsAllowed;
    std::function<void(bool)> setIAMStatisticsAllowed;
    std::function<void(bool)> setBannerStatisticsAllowed;
    /// Give the event, in-app message and banner statistics senders the user and session
    /// they speak for, and let them start sending.
    std::function<void(std::optional<std::string> userID, std::string sessionID)> startEventStatistics;
    std::function<void(std::optional<std::string> userID, std::string sessionID)> startIAMStatistics;
    std::function<void(std::optional<std::string> userID, std::string sessionID)> startBannerStatistics;
};

} // namespace kestrevane
