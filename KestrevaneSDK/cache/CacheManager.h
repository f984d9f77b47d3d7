#pragma once
// The content pre-cacher: gets a reader's content ready before it is shown.
//
// A reader hands it the contents it pages over (`prefabList`) and starts from a position
// (`startCaching`, or the same steps itself). For each content the pre-cacher makes sure its
// page is a file of the least-recently-used cache — fetching a story's content first when
// it has none (StoryService::getCurrent), writing the page (NetworkService::writeContentHTML)
// under prefix + id + "_" + updatedAt — and then queues a task for a part of its slides:
// `start` (slides 0 and 1) or `rest`. After a start the queue reads: item i/start, then, in
// the order their pages become available, i+1/start, i-1/start and i/rest (only for 3 or
// more cards).
//
// Tasks run one at a time, each as one chain: gather the resources of its slides (resources,
// then image placeholders, slide by slide), give image placeholders their address from the
// placeholder tables, load the byte ranges of "vod" resources into the media cache, report
// and substitute the resources already cached, then download the others one after another
// into the least-recently-used cache, recording each file and pointing the slide HTML at it.
// The chain ends with `Complete.start` or `Complete.full`.
//
// The one exception to one-after-another is the story the reader is opened on: the files of
// its first slide (slide 0 of the `start` task of `prefabList[startIndex]`) are all asked for
// at once (at most `firstSlideDownloadsAtOnce` in flight), as none of them depends on another;
// its `Complete.card(0)` follows the last of them, and the rest of the chain goes on one file
// at a time. Each file is still reported once, whatever order the answers come in.
//
// Events (`event`, with the content's id; exactly one of completion and failure per call):
//   Complete.content        the page was just written (before any event of its tasks)
//   Complete.resource(r)    r was downloaded and recorded
//   Failure.card(i)         a resource of slide i was not stored
//   Complete.card(i)        the run moved past slide i's last download (after its failures),
//                           or a cached resource left slide i without "{{@resource:"
//   Complete.start / .full  a task of part start / rest finished
//   Failure.story           the story's content could not be fetched, the content has no
//                           page, or the page could not be written or found once written
// Events are delivered asynchronously on the main queue to the callback that was set when
// the event was made; none is made while `event` is empty.
//
// Request log: a page or resource served from the cache is announced with
// "CreateCacheRequest" ("requestID", "url", "path", "dataType": 1 for pages, 2 for ".mp4"
// resources, else 0) and "AppendCacheResponse" ("status" 1, the same "requestID", "data": the
// file's bytes as a platform::MappedData when readable, mapped rather than read), posted in that
// order on a queue of their own.
//
// Cancelling: emptying `taskQueue` cancels the waiting tasks; a chain whose task is no longer
// the head of the queue starts no further download and stops at its next step (downloads
// under way are still recorded and reported), without `start` or `full`. Page fetches and writes under way still complete and
// queue their content.
//
// Threads: every member but `simpleFavorites` is used on the main queue, and every step of a
// chain runs there. Work under way keeps its pre-cacher alive until it ends. A step that
// completes inside the call that started it (a resource without an address, a task with
// nothing to download) hands the next step to a loop instead of starting it itself, so a chain
// of any length runs in constant stack and at a constant cost per resource.
//
// Other areas run chains of their own kind on the same engine: a pre-cacher of theirs (held by
// std::shared_ptr) chooses the resources of a task and the event that ends it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/cache/CacheEvent.h"
#include "KestrevaneSDK/cache/CacheTask.h"
#include "KestrevaneSDK/network/NetworkError.h"
#include "KestrevaneSDK/models/Resource.h"
#include "KestrevaneSDK/models/SimpleStory.h"
#include "KestrevaneSDK/util/Atomic.h"
#include "KestrevaneSDK/util/StepTrampoline.h"

namespace kestrevane::platform {
class DispatchQueue;
}

namespace kestrevane {

class CacheManager : public std::enable_shared_from_this<CacheManager> {
public:
    using Event = std::function<void(const std::string& contentID, std::optional<CacheEvent::Complete> complete,
                                     std::optional<CacheEvent::Failure> failure)>;
    using Resources = std::vector<std::shared_ptr<Resource>>;
    using Contents = std::vector<std::shared_ptr<ContentProtocol>>;
    using DownloadResult = Result<std::string, NetworkError>;

    /// At most this many files of the opened story's first slide are downloaded at once.
    static constexpr std::size_t firstSlideDownloadsAtOnce = 6;

    static CacheManager& shared();
    virtual ~CacheManager() = default;
    CacheManager(const CacheManager&) = delete;
    CacheManager& operator=(const CacheManager&) = delete;

    /// The contents of the reader that caches, in reader order.
    std::optional<Contents> prefabList;
    /// The position the last start was made from.
    std::int64_t startIndex = 0;
    /// The reader's progress callback.
    Event event;
    /// The previews the favorites cell shows (empty at first). Any thread: every read is a
    /// copy, every change one `mutate` under the list's lock.
    Atomic<std::vector<SimpleStory>> simpleFavorites;
    /// Pending caching tasks; the first one is being processed.
    std::deque<std::shared_ptr<CacheTask>> taskQueue;

    /// Does nothing without `prefabList` or for a position outside it (`event` is kept).
    /// Otherwise: `event` = the callback, the queue emptied, `startIndex` = `from`, and the
    /// content at `from` cached with part `start`, its neighbours after it has been queued.
    void startCaching(std::int64_t from, Event event);
    /// Makes sure the content's page is cached, then queues a task for `prefab` and calls
    /// `completion` at once. A content whose page cannot be had ends with `Failure.story`
    /// and neither queues nor calls `completion`.
    void cacheContent(std::shared_ptr<ContentProtocol> content, PrefabType prefab, std::function<void()> completion);
    /// Caches in[of+1] and in[of-1] with part `start` (those that exist), then in[of] with part
    /// `rest` when it has at least 3 cards.
    void cacheNeighbours(std::int64_t of, const Contents& in);
    /// Appends a task; starts processing when the queue held no task before.
    void addTask(std::shared_ptr<ContentProtocol> content, PrefabType prefab);
    /// Processes the head of the queue, if any.
    void runNextTask();

    /// Slide priority: downloads the resources of the slide about to be shown one after
    /// another, recording each stored file under `Resource::cacheKey()` with the link key
    /// "<slide index>_<story id>", then calls `complete` once, whatever the results. When a
    /// queued task of the same story already holds one of these resources, nothing is done and
    /// `complete` is not called: that task's events tell when the slide is ready. No event is
    /// sent and no HTML is changed.
    void cacheSlideResources(Resources resources, std::string storyID, std::function<void()> complete);

    /// For an image placeholder: sets `url` to the image chosen for its name (the session's
    /// defaults overlaid with the host's own), or "" when there is none. Returns `resource`.
    static std::shared_ptr<Resource> resolveImagePlaceholder(std::shared_ptr<Resource> resource);
    /// Points every occurrence of the resource's key in the HTML of the slide at position
    /// `resource.index` at the cached file; nothing without a file or such a slide.
    static void replaceResourceKey(const Resource& resource, ContentProtocol& content);

    /// One file served from the cache, for the request log.
    struct CachedFileNotice {
        std::string url;
        std::string path;
        /// 1 for a page, 2 for an ".mp4" resource, 0 for any other resource.
        int dataType = 0;
    };
    /// Posts each notice's "CreateCacheRequest" / "AppendCacheResponse" pair, in order, on
    /// the request-log queue (the files are read there, never on the caller's thread).
    static void announceCachedFiles(std::vector<CachedFileNotice> notices);
    /// 2 for a path ending in ".mp4", else 0.
    static int resourceDataType(const std::string& path);

protected:
    CacheManager() = default;
    /// The resources a task brings in, in order: by default each slide of the task's part
    /// (`start`: slides 0 and 1; `rest`: the others) with its resources, then its image
    /// placeholders.
    virtual Resources resourcesOf(const CacheTask& task) const;
    /// What a finished task reports: `start` or `full` by its part.
    virtual CacheEvent::Complete finishedEvent(const CacheTask& task) const;

private:
    friend struct CacheManagerTestAccess;
    /// The serial queue that posts the request-log pairs of files served from the cache.
    static const std::shared_ptr<platform::DispatchQueue>& requestLogQueue();

    void cacheContent(std::shared_ptr<ContentProtocol> content, PrefabType prefab, std::function<void()> completion,
                      bool pageWritten);
    void writePage(std::shared_ptr<ContentProtocol> content, PrefabType prefab, std::function<void()> completion);
    bool isHead(const std::shared_ptr<CacheTask>& task) const;
    void processTask(const std::shared_ptr<CacheTask>& task);
    void reportCachedResources(const Resources& cached, const std::shared_ptr<CacheTask>& task, Resources toDownload);
    /// A chain's download list, shared by its steps.
    using ResourceList = std::shared_ptr<const Resources>;
    void downloadNext(ResourceList list, std::size_t index, const std::shared_ptr<CacheTask>& task);
    void resourceLoaded(const DownloadResult& result, const std::shared_ptr<Resource>& resource,
                        const std::shared_ptr<CacheTask>& task, std::size_t index, const ResourceList& list);
    void finishTask(const std::shared_ptr<CacheTask>& task);
    /// The downloads of a first slide under way together.
    struct FirstSlideRun;
    /// How many leading entries of `toDownload` belong to the first slide and come at once
    /// (0: the whole list goes one after another).
    std::size_t firstSlideCount(const CacheTask& task, const Resources& toDownload) const;
    void startFirstSlideDownloads(const std::shared_ptr<FirstSlideRun>& run, const std::shared_ptr<CacheTask>& task);
    void firstSlideLoaded(const DownloadResult& result, const std::shared_ptr<Resource>& resource,
                          const std::shared_ptr<CacheTask>& task, const std::shared_ptr<FirstSlideRun>& run);
    /// Records a finished download for the task's content and reports the file or its failure.
    void recordDownload(const DownloadResult& result, const std::shared_ptr<Resource>& resource, const CacheTask& task);
    void downloadSlideResource(ResourceList list, std::size_t index, std::string storyID,
                               std::function<void()> complete);
    void resourceDownloaded(const DownloadResult& result, const std::shared_ptr<Resource>& resource,
                            const std::string& storyID, std::size_t index, const ResourceList& list,
                            const std::function<void()>& complete);
    void send(const std::string& contentID, std::optional<CacheEvent::Complete> complete,
              std::optional<CacheEvent::Failure> failure) const;

    /// Runs the chains' next steps (see Threads above).
    StepTrampoline steps_;
};

} // namespace kestrevane
