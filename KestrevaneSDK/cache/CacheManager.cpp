/*
 * Turns contents into locally cached pages and resource files, reporting progress through `event`.
 * Control runs from `cacheContent`, which loops through `writePage` until a page file exists, to
 * `addTask`; from there `processTask` sorts a task's resources into cached and missing,
 * `reportCachedResources` deals with the cached ones, and the download steps fetch the rest until
 * `finishTask` pops the queue and starts the next task. The shared state is `taskQueue`, whose
 * front element is the running task: later steps compare their own task with it to learn whether
 * they were cancelled. Slide priority downloads run beside the queue and only read it.
 */
#include "KestrevaneSDK/cache/CacheManager.h"

#include <unordered_set>

#include "KestrevaneSDK/platform/foundation/MappedData.h"

#include "KestrevaneSDK/cache/FFCacheManager.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/models/ContentHTMLFile.h"
#include "KestrevaneSDK/models/ResourceKind.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"
#include "KestrevaneSDK/stories/StoryService.h"
#include "KestrevaneSDK/util/TextReplace.h"

namespace kestrevane {

namespace {

// Every record made by `recordFile` carries this same size; the file's real length is not
// consulted.
constexpr std::int64_t kRecordSize = 123;
// While this text is still in a slide's HTML, at least one resource there has not been pointed at
// a file. `reportCachedResources` sends its card event only once it is gone.
constexpr const char* kResourceMarker = "{{@resource:";

bool isPlaceholder(const Resource& resource) {
    return fromRawResourceKind(resource.type) == ResourceKind::imagePlaceholder;
}

// Records the resource's file under `key`; false when no file is there.
bool recordFile(const Resource& resource, const std::string& key, const std::string& contentID) {
    // The lookup comes first, so no index entry is made for a file that is not there. Callers use
    // the false result to tell a download that answered with success from one that really left a
    // file.
    const auto file = resource.cachedFileURL();
    if (!file) return false;
    CacheObject object;
    object.key = key;
    // Ties the file to a slide of one content: index 2 of content "77" gives "2_77".
    object.linkKey = std::to_string(resource.index) + "_" + contentID;
    object.fileName = file->lastPathComponent();
    object.size = kRecordSize;
    LRUCacheManager::shared().add(object);
    return true;
}

// The resources of the slides a task's part selects: each slide's resources, then its image
// placeholders, slides in order.
CacheManager::Resources resourcesOfTask(const CacheTask& task) {
    // Null entries are dropped here because `processTask` and `cacheSlideResources` dereference
    // what they get without a check.
    CacheManager::Resources gathered;
    if (!task.story) return gathered;
    const bool start = task.prefabType == PrefabType::start;
    for (const auto& slide : task.story->slides()) {
        // The choice goes by the slide's own `index`, not its position in the list. With indexes 0
        // to 3, a `start` task takes 0 and 1 and a `rest` task takes 2 and 3, so the two parts
        // never overlap.
        const bool first = slide.index == 0 || slide.index == 1;
        if (first != start) continue;
        for (const auto& resource : slide.resources) {
            if (resource) gathered.push_back(resource);
        }
        for (const auto& resource : slide.imagesPlaceholders) {
            if (resource) gathered.push_back(resource);
        }
    }
    return gathered;
}

// The serial queue of those announcements; never destroyed, as a post may still be queued
// while the process ends.
const std::shared_ptr<platform::DispatchQueue>& cachedFilesLogQueue() {
    // The queue is serial and each announcement is one block on it, so the posts of two
    // announcements cannot mix and a request is directly followed by its response.
    static auto* queue = new std::shared_ptr<platform::DispatchQueue>(platform::DispatchQueue::create(
        "com.kestrevane.cache.requestLog", platform::DispatchQueue::Attributes::serial,
        platform::DispatchQueue::QoS::utility));
    return *queue;
}

} // namespace

void CacheManager::announceCachedFiles(std::vector<CachedFileNotice> notices) {
    if (notices.empty()) return;
    cachedFilesLogQueue()->async([notices = std::move(notices)] {
        auto& center = platform::NotificationCenter::defaultCenter();
        for (const auto& notice : notices) {
            // A fresh id for each notice is what lets a listener match the response to its
            // request; the same file announced twice gets two ids.
            const std::string requestID = platform::UUID().uuidString();
            center.post(RequestLogNames::CreateCacheRequest, {{"requestID", requestID},
                                                              {"url", notice.url},
                                                              {"path", notice.path},
                                                              {"dataType", notice.dataType}});
            platform::UserInfo answer{{"status", 1}, {"requestID", requestID}};
            // Mapped, not read: the log's listeners get the file without a copy of it.
            if (!notice.path.empty()) {
                // A file that cannot be mapped still gets its response, only without "data", so a
                // listener has to allow for the missing entry.
                if (auto mapped = platform::MappedData::map(notice.path)) answer["data"] = std::move(*mapped);
            }
            center.post(RequestLogNames::AppendCacheResponse, std::move(answer));
        }
    });
}

namespace {

// A dot counts only after the last slash: "/a.b/file" has its dot at 2 and its slash at 4 and
// gives "", while "/a/clip.mp4" gives "mp4". A trailing dot also gives "".
std::string fileExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return path.substr(dot + 1);
}

} // namespace

const std::shared_ptr<platform::DispatchQueue>& CacheManager::requestLogQueue() { return cachedFilesLogQueue(); }

// The instance sits in a shared_ptr because the chains call `shared_from_this`, which needs an
// owning one. It is built with plain `new` since the constructor is protected and out of reach for
// `std::make_shared`.
CacheManager& CacheManager::shared() {
    // Never destroyed: chains may still be under way while the process ends.
    static auto* manager = new std::shared_ptr<CacheManager>(new CacheManager());
    return **manager;
}

// The comparison is exact and case-sensitive, and an empty path, as for a cached resource without
// a file, gives 0.
int CacheManager::resourceDataType(const std::string& path) { return fileExtension(path) == "mp4" ? 2 : 0; }

// The chain and the overlap test in `cacheSlideResources` both ask through this method, so an
// override changes both. It must return no null entries, and should give the same resources for
// the same task each time.
CacheManager::Resources CacheManager::resourcesOf(const CacheTask& task) const { return resourcesOfTask(task); }

CacheEvent::Complete CacheManager::finishedEvent(const CacheTask& task) const {
    if (task.prefabType == PrefabType::start) return CacheEvent::Start{};
    return CacheEvent::Full{};
}

// The callback is copied when the event is made, so replacing `event` afterwards does not redirect
// events already queued. As delivery is deferred, a callback that calls `startCaching` cannot
// empty the queue in the middle of the step that reported to it.
void CacheManager::send(const std::string& contentID, std::optional<CacheEvent::Complete> complete,
                        std::optional<CacheEvent::Failure> failure) const {
    if (!event) return;
    platform::MainQueue::shared().async([callback = event, contentID, complete, failure] {
        callback(contentID, complete, failure);
    });
}

// ---- starting ---------------------------------------------------------------------------------

void CacheManager::startCaching(std::int64_t from, Event newEvent) {
    if (!prefabList || from < 0 || static_cast<std::size_t>(from) >= prefabList->size()) return;
    event = std::move(newEvent);
    // Emptying the queue is the whole cancellation: a chain still waiting for an answer finds that
    // its task is no longer the head. The new task can therefore start at once, while old
    // downloads are still finishing.
    taskQueue.clear();
    startIndex = from;
    // The completion may run much later, after a fetch and a page write. This copy keeps the
    // neighbours those of the list the start was made from, even if `prefabList` has been replaced
    // by then.
    const Contents list = *prefabList;
    cacheContent(list[static_cast<std::size_t>(from)], PrefabType::start,
                 [self = shared_from_this(), from, list] { self->cacheNeighbours(from, list); });
}

void CacheManager::cacheNeighbours(std::int64_t of, const Contents& in) {
    if (of < 0 || static_cast<std::size_t>(of) >= in.size()) return;
    const auto index = static_cast<std::size_t>(of);
    // The next item is asked for before the previous one, and the rest of the current item last.
    // Items whose pages are already cached queue in just this order; one that needs a fetch or a
    // write joins later.
    if (index + 1 < in.size()) cacheContent(in[index + 1], PrefabType::start, nullptr);
    if (index >= 1) cacheContent(in[index - 1], PrefabType::start, nullptr);
    // A `start` task already covers slides 0 and 1, so a rest exists only from the third card on.
    if (in[index] && in[index]->cardsCount() >= 3) cacheContent(in[index], PrefabType::rest, nullptr);
}

void CacheManager::cacheContent(std::shared_ptr<ContentProtocol> content, PrefabType prefab,
                                std::function<void()> completion) {
    cacheContent(std::move(content), prefab, std::move(completion), false);
}

// Runs once or twice for a content. The first pass queues the task if the page file exists,
// otherwise it has the page written; `writePage` then calls again with `pageWritten` set, and that
// pass either finds the file or ends with a failure.
void CacheManager::cacheContent(std::shared_ptr<ContentProtocol> content, PrefabType prefab,
                                std::function<void()> completion, bool pageWritten) {
    if (!content) return;
    const std::string id = content->serverID();
    if (content->hasContent()) {
        if (const auto page = content->htmlFileURL()) {
            auto& network = NetworkService::shared();
            const std::string url = network.baseURL(network.serviceKey()) + "story/{{storyID}}/" + id;
            announceCachedFiles({CachedFileNotice{url, page->path(), 1}});
            // The task is queued before `completion` runs, so whatever the completion queues, such
            // as the neighbours in `startCaching`, lines up behind it.
            addTask(content, prefab);
            if (completion) completion();
            return;
        }
    }
    // A page just written that cannot be found would be written again without end.
    if (pageWritten) {
        send(id, std::nullopt, CacheEvent::Failure{CacheEvent::Story{}});
        return;
    }
    switch (content->type()) {
    case StoryType::story:
    case StoryType::storyUGC: {
        auto story = std::dynamic_pointer_cast<Story>(content);
        if (!story) return;
        // The result is used only to tell success from failure; `writePage` afterwards reads the
        // layout from the same `content` object.
        StoryService::getCurrent(story, [self = shared_from_this(), content, prefab, completion,
                                         id](StoryService::StoryResult result) {
            if (result.isFailure()) {
                self->send(id, std::nullopt, CacheEvent::Failure{CacheEvent::Story{}});
                return;
            }
            self->writePage(content, prefab, completion);
        });
        return;
    }
    // These kinds are never fetched here: the page is written straight from the layout they
    // already hold, and without a layout `writePage` reports the failure.
    case StoryType::iam:
    case StoryType::banner:
        writePage(std::move(content), prefab, std::move(completion));
        return;
    }
}

void CacheManager::writePage(std::shared_ptr<ContentProtocol> content, PrefabType prefab,
                             std::function<void()> completion) {
    const std::string id = content->serverID();
    const auto layout = content->layout();
    if (!layout) {
        send(id, std::nullopt, CacheEvent::Failure{CacheEvent::Story{}});
        return;
    }
    // `updatedAt` is part of the name, so a content that was updated gets a new page file instead
    // of sharing the name of its older one.
    const std::string name = htmlFilePrefix(content->type()) + id + "_" + std::to_string(content->updatedAt());
    NetworkService::shared().writeContentHTML(
        *layout, name,
        [self = shared_from_this(), content, prefab, completion, id](Result<std::string, NetworkError> written) {
            if (written.isFailure()) {
                self->send(id, std::nullopt, CacheEvent::Failure{CacheEvent::Story{}});
                return;
            }
            // Sent before `cacheContent` queues the task, so that this event is on the main queue
            // ahead of any the task makes.
            self->send(id, CacheEvent::Complete{CacheEvent::Content{}}, std::nullopt);
            self->cacheContent(content, prefab, completion, true);
        });
}

// ---- the task queue -------------------------------------------------------------------------------

void CacheManager::addTask(std::shared_ptr<ContentProtocol> content, PrefabType prefab) {
    auto task = std::make_shared<CacheTask>();
    task->story = std::move(content);
    task->prefabType = prefab;
    taskQueue.push_back(task);
    // A size of 1 means the queue was empty and no task was there to start this one. With more
    // tasks, `finishTask` of the one ahead leads here, and starting now would run two chains at
    // once.
    if (taskQueue.size() == 1) runNextTask();
}

void CacheManager::runNextTask() {
    if (taskQueue.empty()) return;
    // The task stays in the queue while its chain runs and is removed only by `finishTask`;
    // `isHead` depends on that.
    processTask(taskQueue.front());
}

// Compares pointers, not contents, so a new task for the same story and part does not revive a
// cancelled chain.
bool CacheManager::isHead(const std::shared_ptr<CacheTask>& task) const {
    return !taskQueue.empty() && taskQueue.front() == task;
}

void CacheManager::finishTask(const std::shared_ptr<CacheTask>& task) {
    if (!isHead(task)) return; // cancelled: no event
    // `task` may refer to the queue's front element itself, as `runNextTask` passes it by
    // reference. Everything needed from it must be read before the pop, and callers must not touch
    // it after this method returns.
    const std::string id = task->story ? task->story->serverID() : std::string();
    send(id, finishedEvent(*task), std::nullopt);
    taskQueue.pop_front();
    // A task with nothing to download ends inside the step that started it.
    steps_.run([self = shared_from_this()] { self->runNextTask(); });
}

// ---- one task's chain ---------------------------------------------------------------------------

void CacheManager::processTask(const std::shared_ptr<CacheTask>& task) {
    Resources toDownload, cached, vod;
    for (const auto& gathered : resourcesOf(*task)) {
        // The placeholder needs its address before the `isCached` test, because its cache key is
        // the digest of that address.
        auto resource = resolveImagePlaceholder(gathered);
        if (resource->isCached()) {
            cached.push_back(resource);
        } else {
            toDownload.push_back(resource);
        }
        // A "vod" resource is added to this list on top of the cached or missing one, so after its
        // byte ranges are loaded it still goes through the usual report or download.
        if (resource->purpose == PurposeType::vod) vod.push_back(resource);
    }
    if (vod.empty()) {
        reportCachedResources(cached, task, std::move(toDownload));
        return;
    }
    // The answer is moved to the main queue before anything is touched, and the head is checked
    // again there because the queue may have been emptied during the load. The lambdas hold their
    // own copies of the task and both lists.
    FFCacheManager::shared().loadResources(vod, 0, [self = shared_from_this(), task, cached, toDownload]() mutable {
        platform::MainQueue::shared().async([self, task, cached = std::move(cached),
                                             toDownload = std::move(toDownload)]() mutable {
            if (!self->isHead(task)) return;
            self->reportCachedResources(cached, task, std::move(toDownload));
        });
    });
}

// Progress of the parallel downloads, shared by all their callbacks. `finished` <= `started` <=
// `count` <= `list.size()` holds throughout, and `started - finished` is the number in flight.
struct CacheManager::FirstSlideRun {
    /// The whole download list; its first `count` entries come at once.
    Resources list;
    std::size_t count = 0;
    std::size_t started = 0;
    std::size_t finished = 0;
    /// Set while downloads are being started (a download may answer before its call returns).
    bool starting = false;
    // Set when the end is decided, so the card event and the rest of the chain are started a
    // single time.
    bool ended = false;
};

void CacheManager::reportCachedResources(const Resources& cached, const std::shared_ptr<CacheTask>& task,
                                         Resources toDownload) {
    auto& content = task->story;
    if (content && !cached.empty()) {
        const std::string id = content->serverID();
        auto& slides = content->slides();
        std::vector<CachedFileNotice> notices;
        for (const auto& resource : cached) {
            const auto file = resource->cachedFileURL();
            const std::string path = file ? file->path() : std::string();
            notices.push_back(CachedFileNotice{resource->url, path, resourceDataType(path)});
            // A resource whose index matches no slide is still announced in the request log; only
            // the HTML change and the card event are skipped.
            const bool inSlides = resource->index >= 0 && static_cast<std::size_t>(resource->index) < slides.size();
            if (!inSlides) continue;
            auto& slide = slides[static_cast<std::size_t>(resource->index)];
            if (!isPlaceholder(*resource) && file && !resource->key.empty() &&
                slide.html.find(resource->key) != std::string::npos) {
                slide.html = replacingOccurrences(slide.html, resource->key, file->absoluteString());
            }
            // Tested after each cached resource. If a slide holds two marked keys and both files
            // are cached, the first substitution leaves a marker and sends nothing, and the second
            // sends the card event. A further cached resource of that slide sends it again.
            if (slide.html.find(kResourceMarker) == std::string::npos) {
                send(id, CacheEvent::Complete{CacheEvent::Card{resource->index}}, std::nullopt);
            }
        }
        announceCachedFiles(std::move(notices));
    }
    if (!isHead(task)) return;
    if (toDownload.empty()) {
        finishTask(task);
        return;
    }
    // A single file gains nothing from the parallel path, so a count of 0 or 1 takes the
    // one-by-one path below.
    if (const std::size_t count = firstSlideCount(*task, toDownload); count > 1) {
        auto run = std::make_shared<FirstSlideRun>();
        run->list = std::move(toDownload);
        run->count = count;
        startFirstSlideDownloads(run, task);
        return;
    }
    downloadNext(std::make_shared<const Resources>(std::move(toDownload)), 0, task);
}

// ---- the opened story's first slide ------------------------------------------------------------

std::size_t CacheManager::firstSlideCount(const CacheTask& task, const Resources& toDownload) const {
    if (task.prefabType != PrefabType::start || !task.story || !prefabList) return 0;
    const auto type = task.story->type();
    if (type != StoryType::story && type != StoryType::storyUGC) return 0;
    if (startIndex < 0 || static_cast<std::size_t>(startIndex) >= prefabList->size()) return 0;
    // Compares the objects, not their ids: only the very content at `startIndex` counts as the
    // opened one.
    if ((*prefabList)[static_cast<std::size_t>(startIndex)] != task.story) return 0;
    // Only the leading run is counted. Missing files with slide indexes 0, 0, 0, 1, 1 give 3, and
    // the last two are left to `downloadNext`.
    std::size_t count = 0;
    while (count < toDownload.size() && toDownload[count]->index == 0) ++count;
    return count;
}

void CacheManager::startFirstSlideDownloads(const std::shared_ptr<FirstSlideRun>& run,
                                            const std::shared_ptr<CacheTask>& task) {
    run->starting = true;
    // Keeps a window of downloads full. With 8 files the first call starts 6, and each of the next
    // two answers starts one more. An answer that arrives inside the call raises `finished` at
    // once, so the loop simply goes on.
    while (run->started < run->count && run->started - run->finished < firstSlideDownloadsAtOnce && isHead(task)) {
        auto resource = run->list[run->started++];
        NetworkService::shared().downloadResource(*resource, [self = shared_from_this(), task, resource,
                                                               run](DownloadResult result) {
            self->firstSlideLoaded(result, resource, task, run);
        });
    }
    run->starting = false;
    // Cancelled part-way (files never asked for) or still waiting for answers: nothing more.
    if (run->ended || run->started < run->count || run->finished < run->count) return;
    run->ended = true;
    const std::string contentID = task->story ? task->story->serverID() : std::string();
    send(contentID, CacheEvent::Complete{CacheEvent::Card{run->list[run->count - 1]->index}}, std::nullopt);
    // The entries from `count` on belong to later slides and continue one by one. The list is
    // given away here, so the index for the card event had to be read before. After a
    // cancellation, both branches stop at their own head check.
    if (run->count < run->list.size()) {
        downloadNext(std::make_shared<const Resources>(std::move(run->list)), run->count, task);
    } else {
        finishTask(task);
    }
}

void CacheManager::firstSlideLoaded(const DownloadResult& result, const std::shared_ptr<Resource>& resource,
                                    const std::shared_ptr<CacheTask>& task, const std::shared_ptr<FirstSlideRun>& run) {
    // Recording comes before counting, so the events of the last file are queued ahead of the
    // slide's card event. There is no head check: an answer that arrives after a cancellation is
    // still recorded.
    recordDownload(result, resource, *task);
    ++run->finished;
    // Called back from within the starting loop: that loop goes on and decides the end.
    if (!run->starting) startFirstSlideDownloads(run, task);
}

void CacheManager::downloadNext(ResourceList list, std::size_t index, const std::shared_ptr<CacheTask>& task) {
    if (!isHead(task)) return;
    if (index >= list->size()) {
        finishTask(task);
        return;
    }
    auto resource = (*list)[index];
    // The callback holds the pre-cacher, the task, the resource and the shared list, so emptying
    // the queue during the download leaves nothing dangling. The list is shared rather than copied
    // for each step.
    NetworkService::shared().downloadResource(*resource, [self = shared_from_this(), task, resource, index,
                                                           list](DownloadResult result) {
        // A resource without an address answers inside the call above.
        self->steps_.run([self, task, resource, index, list, result = std::move(result)] {
            self->resourceLoaded(result, resource, task, index, list);
        });
    });
}

void CacheManager::recordDownload(const DownloadResult& result, const std::shared_ptr<Resource>& resource,
                                  const CacheTask& task) {
    const std::string contentID = task.story ? task.story->serverID() : std::string();
    const bool placeholder = isPlaceholder(*resource);
    // A file is looked for only after a success. Success with a recorded file reports the
    // resource; a failure, or success without a file, reports the card as failed. The exception is
    // an image placeholder that succeeded without a file, which reports nothing.
    if (result.isSuccess() && recordFile(*resource, resource->cacheKey(), contentID)) {
        if (!placeholder && task.story) replaceResourceKey(*resource, *task.story);
        send(contentID, CacheEvent::Complete{CacheEvent::ResourceStored{resource}}, std::nullopt);
    } else if (result.isFailure() || !placeholder) {
        send(contentID, std::nullopt, CacheEvent::Failure{CacheEvent::Card{resource->index}});
    }
}

void CacheManager::resourceLoaded(const DownloadResult& result, const std::shared_ptr<Resource>& resource,
                                  const std::shared_ptr<CacheTask>& task, std::size_t index, const ResourceList& list) {
    const std::string contentID = task->story ? task->story->serverID() : std::string();
    recordDownload(result, resource, *task);
    if (index + 1 < list->size()) {
        // Missing files come grouped by slide, so a change of index marks the end of one. With
        // indexes 0, 0, 1, card 0 is sent after the second file and card 1 after the third, by the
        // branch below.
        if ((*list)[index + 1]->index != resource->index) {
            send(contentID, CacheEvent::Complete{CacheEvent::Card{resource->index}}, std::nullopt);
        }
        downloadNext(list, index + 1, task);
    } else {
        send(contentID, CacheEvent::Complete{CacheEvent::Card{resource->index}}, std::nullopt);
        finishTask(task);
    }
}

// ---- slide priority -------------------------------------------------------------------------

void CacheManager::cacheSlideResources(Resources resources, std::string storyID, std::function<void()> complete) {
    // Resources are matched by key, so the same one held in two separate objects still counts as
    // already queued.
    std::unordered_set<std::string> keys;
    for (const auto& resource : resources) {
        if (resource) keys.insert(resource->key);
    }
    for (const auto& task : taskQueue) {
        if (!task->story || task->story->serverID() != storyID) continue;
        for (const auto& other : resourcesOf(*task)) {
            if (keys.contains(other->key)) return; // that task tells when the slide is ready
        }
    }
    // `downloadSlideResource` dereferences its entry without a check, so nulls are removed first
    // and an empty list completes here.
    std::erase(resources, nullptr);
    if (resources.empty()) {
        if (complete) complete();
        return;
    }
    downloadSlideResource(std::make_shared<const Resources>(std::move(resources)), 0, std::move(storyID),
                          std::move(complete));
}

// Needs `index` to be inside the list. It never looks at `taskQueue`, so emptying the queue does
// not stop these downloads.
void CacheManager::downloadSlideResource(ResourceList list, std::size_t index, std::string storyID,
                                         std::function<void()> complete) {
    auto resource = (*list)[index];
    NetworkService::shared().downloadResource(
        *resource, [self = shared_from_this(), resource, storyID, index, list, complete](DownloadResult result) {
            self->steps_.run([self, resource, storyID, index, list, complete, result = std::move(result)] {
                self->resourceDownloaded(result, resource, storyID, index, list, complete);
            });
        });
}

void CacheManager::resourceDownloaded(const DownloadResult& result, const std::shared_ptr<Resource>& resource,
                                      const std::string& storyID, std::size_t index, const ResourceList& list,
                                      const std::function<void()>& complete) {
    // The key `Resource::isCached` looks up: the address's digest for an image placeholder.
    if (result.isSuccess()) recordFile(*resource, resource->cacheKey(), storyID);
    // The next file is asked for whether or not this one succeeded; `complete` means that all were
    // tried, not that all were stored.
    if (index + 1 < list->size()) {
        downloadSlideResource(list, index + 1, storyID, complete);
    } else if (complete) {
        complete();
    }
}

// ---- placeholders and keys --------------------------------------------------------------------

std::shared_ptr<Resource> CacheManager::resolveImagePlaceholder(std::shared_ptr<Resource> resource) {
    if (!resource || !isPlaceholder(*resource)) return resource;
    // Strips the wrapping to get the table key: "{{@placeholder:cover}}" becomes "cover".
    std::string name = replacingOccurrences(resource->key, "{{@placeholder:", "");
    name = replacingOccurrences(name, "}}", "");
    auto table = Kestrevane::shared().defaultImagesPlaceholders();
    // `table` is a local copy, so the overlay does not alter the session's defaults; for a name in
    // both, the host's image wins.
    for (const auto& [key, value] : Kestrevane::shared().localImagesPlaceholders()) table[key] = value;
    const auto found = table.find(name);
    // Changes the shared resource itself, so the slide that holds it sees the new address too. An
    // unknown name clears any earlier address.
    resource->url = found == table.end() ? std::string() : found->second;
    return resource;
}

void CacheManager::replaceResourceKey(const Resource& resource, ContentProtocol& content) {
    auto& slides = content.slides();
    if (resource.index < 0 || static_cast<std::size_t>(resource.index) >= slides.size()) return;
    auto& slide = slides[static_cast<std::size_t>(resource.index)];
    // The empty key is ruled out separately because `find` reports an empty string as present in
    // any text.
    if (resource.key.empty() || slide.html.find(resource.key) == std::string::npos) return;
    const auto file = resource.cachedFileURL();
    if (!file) return;
    slide.html = replacingOccurrences(slide.html, resource.key, file->absoluteString());
}

} // namespace kestrevane
