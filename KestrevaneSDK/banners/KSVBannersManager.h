#pragma once
// Banner preloading and the process-wide cache of preloaded places.
//
// `preload` loads a place (KSVBannersService), stores it in `bannersCache()` under its id,
// writes the page of every banner that has a layout (server order, all pages before any
// resource), then brings in the resources of every slide of every banner, banner after banner
// and one file at a time: files already cached are announced in the request log, the others
// are downloaded and recorded (key: the resource's cache key; link key "<slide>_<banner id>";
// size 123); slide HTML is pointed at the local files (image placeholders are not
// substituted). Failed writes and downloads are passed over.
//
// Each preload of a place has its own banners to work through, so preloads of different
// places never disturb one another; a preload asked for a place whose preload is under way
// joins it (no second request). When the preload ends, the host's `preloaded` event and then
// every waiting completion, in call order, run on the main queue: true, or the place request's
// failure after a `networkFailure` event and a "NetworkFailure" notice carrying its description
// (made as the failure arrives, so ahead of the reports the place request makes after
// answering: offline, the host hears this event and notice first, then "No internet
// connection"). The `preloaded` event goes whenever the place cache holds the place as the
// preload ends, with that place's banners: the place just stored or, after a failure, the one
// an earlier preload left there. `clearCache()` empties the place cache only; preloads under
// way still end and serve their callers (with no `preloaded` event when nothing is cached).
//
// Threads: `preload`, `bannersCache()`, `place()` and `clearCache()` may be called from any
// thread; the preload steps all run on the main queue, but for the report of a failed place
// request, made on the thread its answer arrives on. A step that completes inside the call
// that started it (a resource without an address, a banner with nothing to download) hands the
// next step to a loop, so a place or a banner of any size is worked in constant stack and at a
// constant cost per item.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/banners/KSVBanner.h"
#include "KestrevaneSDK/core/KSVError.h"
#include "KestrevaneSDK/network/NetworkError.h"
#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/util/StepTrampoline.h"

namespace kestrevane {

class KSVBannersManager {
public:
    using Completion = std::function<void(Result<bool, KSVError>)>;

    static KSVBannersManager& shared();

    /// A copy of the preloaded places by place id.
    std::map<std::string, KSVBannerPlace> bannersCache() const;
    /// The preloaded place of `placeID`, if any.
    std::optional<KSVBannerPlace> place(const std::string& placeID) const;
    /// Empties the place cache.
    void clearCache();
    /// Preloads `placeID` with `tags` (see above); `complete` runs exactly once.
    void preload(const std::string& placeID, std::vector<std::string> tags, Completion complete);

    /// The description a failed place request is reported with.
    static std::string localizedDescription(const NetworkError& error);

private:
    friend struct KSVBannersManagerTestAccess;
    /// One preload of a place: its callers, and the banners still to work through (the head
    /// is the banner being worked on). Touched on the main queue, except `completions` (under
    /// the manager's lock).
    struct Preload {
        std::string placeID;
        std::vector<Completion> completions;
        std::deque<std::shared_ptr<KSVBanner>> tasks;
    };
    using PreloadPointer = std::shared_ptr<Preload>;
    using ResourceList = std::vector<std::shared_ptr<Resource>>;
    using SharedResourceList = std::shared_ptr<const ResourceList>;

    KSVBannersManager() = default;

    void placeLoaded(const PreloadPointer& preload, Result<KSVBannerPlace, NetworkError> result);
    void writeHTMLFiles(const PreloadPointer& preload, std::size_t index);
    void runHeadTask(const PreloadPointer& preload);
    void registerCachedResources(const PreloadPointer& preload, const ResourceList& cached, ResourceList missing);
    void downloadResources(const PreloadPointer& preload, SharedResourceList list, std::size_t index);
    void finishHeadTask(const PreloadPointer& preload);
    void complete(const PreloadPointer& preload, Result<bool, KSVError> result);

    mutable std::mutex mutex_;
    std::map<std::string, KSVBannerPlace> bannersCache_;
    std::map<std::string, PreloadPointer> preloads_;
    /// Runs the preloads' next steps (see Threads above); main queue only.
    StepTrampoline steps_;
};

} // namespace kestrevane
