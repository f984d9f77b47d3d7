/*
 * Loads the list of in-app messages ahead of time, together with their HTML pages and resources,
 * and answers from that list whether a message is ready for an event. One preload runs as a chain
 * of steps on the main queue: request the list, write the pages one by one, then take each message
 * in turn, sort its resources into cached and missing, and download the missing ones. The steps
 * share lastMessages_, taskQueue_ and chain_, and each begins by checking that its chain is still
 * current, so a superseded preload stops at its next step. The chain ends in finish, which calls
 * the waiting completions.
 */
#include "KestrevaneSDK/messages/IAMManager.h"

#include <algorithm>
#include <map>
#include <set>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/cache/FFCacheManager.h"
#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/messages/IAMService.h"
#include "KestrevaneSDK/models/ContentHTMLFile.h"
#include "KestrevaneSDK/models/ResourceKind.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/platform/foundation/MappedData.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"
#include "KestrevaneSDK/util/TextReplace.h"

namespace kestrevane {

namespace {

// The size written into the cache record of each downloaded message resource, whatever the length
// of its file.
constexpr std::int64_t kMessageResourceRecordSize = 123;

bool isMessagePlaceholder(const Resource& resource) {
    return fromRawResourceKind(resource.type) == ResourceKind::imagePlaceholder;
}

// Order and repeats do not count: "a", "b", "a" equals "b", "a".
bool sameTagSet(const IAMManager::Tags& a, const IAMManager::Tags& b) {
    return std::set<std::string>(a.begin(), a.end()) == std::set<std::string>(b.begin(), b.end());
}

// The announcement of a resource served from the cache.
struct MessageCachedFile {
    std::string url;
    // Empty when the resource reports no cached file; the response is then posted without data.
    std::string path;
};

// The serial queue of those announcements; never destroyed, as a post may still be queued
// while the process ends.
const std::shared_ptr<platform::DispatchQueue>& messageRequestLogQueue() {
    static auto* queue = new std::shared_ptr<platform::DispatchQueue>(platform::DispatchQueue::create(
        "com.kestrevane.IAMManager.requestLog", platform::DispatchQueue::Attributes::serial,
        platform::DispatchQueue::QoS::utility));
    return *queue;
}

// Posts "CreateCacheRequest" and "AppendCacheResponse" for each file, in order, on that queue
// (the file is read there, not on the main queue).
void announceMessageCachedFiles(std::vector<MessageCachedFile> files) {
    if (files.empty()) return;
    messageRequestLogQueue()->async([files = std::move(files)] {
        auto& center = platform::NotificationCenter::defaultCenter();
        for (const auto& file : files) {
            // The same identifier goes into both posts, which lets a listener pair the response
            // with its request.
            const std::string requestID = platform::UUID().uuidString();
            // The length is checked first because the subtraction is unsigned and would wrap for a
            // path under four characters. The match is case-sensitive: "/c/v.mp4" gives 2,
            // "/c/v.MP4" gives 0.
            const bool video = file.path.size() >= 4 && file.path.compare(file.path.size() - 4, 4, ".mp4") == 0;
            center.post(RequestLogNames::CreateCacheRequest,
                        {{"requestID", requestID}, {"url", file.url}, {"path", file.path}, {"dataType", video ? 2 : 0}});
            platform::UserInfo answer{{"status", 1}, {"requestID", requestID}};
            // Mapped, not read (a video may be large): the log's listeners get the file without a copy.
            if (!file.path.empty() && center.hasObserver(RequestLogNames::AppendCacheResponse)) {
                if (auto mapped = platform::MappedData::map(file.path)) answer["data"] = std::move(*mapped);
            }
            center.post(RequestLogNames::AppendCacheResponse, std::move(answer));
        }
    });
}

// Gives an image placeholder the address the host's table holds under its name ("" when none).
void resolveMessagePlaceholder(Resource& resource, const std::map<std::string, std::string>& table) {
    if (!isMessagePlaceholder(resource)) return;
    // Strips the wrapping from the key, so "{{@placeholder:hero}}" is looked up as "hero".
    std::string name = replacingOccurrences(resource.key, "{{@placeholder:", "");
    name = replacingOccurrences(name, "}}", "");
    const auto found = table.find(name);
    resource.url = found == table.end() ? std::string() : found->second;
}

// On the main thread the work runs before this call returns, so a callback that answers at once
// continues inside its caller. Steps that could nest deeply that way go through steps_.
void onMainQueue(std::function<void()> work) {
    if (platform::MainQueue::isMainThread()) {
        work();
    } else {
        platform::MainQueue::shared().async(std::move(work));
    }
}

} // namespace

IAMManager& IAMManager::shared() {
    // Allocated once and not destroyed, so queued blocks that call shared() still find a live
    // object while the process ends.
    static IAMManager* manager = new IAMManager();
    return *manager;
}

// The update time is part of the name, so a changed message gets a new file instead of the page of
// its earlier state. Server ID "7" updated at 1700 gives the type's prefix followed by "7_1700".
std::string IAMManager::htmlFileName(const IAMessage& message) {
    return htmlFilePrefix(message.type()) + message.serverID() + "_" + std::to_string(message.updatedAt());
}

// hasList_ tells a list that was loaded for no tags from no list at all; the tags are empty in
// both cases.
bool IAMManager::isPreloaded(const Tags& tags) const { return hasList_ && sameTagSet(lastTags_, tags); }

// Starts a preload, or joins the running one when it asks for the same thing. Calls from other
// threads are moved to the main queue first, as chain_ and the other state are used there without
// locks.
void IAMManager::preload(std::optional<Tags> ids, Tags tags, Completion completion) {
    if (!platform::MainQueue::isMainThread()) {
        platform::MainQueue::shared().async(
            [ids = std::move(ids), tags = std::move(tags), completion = std::move(completion)]() mutable {
                shared().preload(std::move(ids), std::move(tags), std::move(completion));
            });
        return;
    }
    StoryAssetsManager::shared().checkingAssets();
    // The ids are compared in order and the tags as sets, so the same ids in another order start a
    // new chain.
    if (chain_ && chain_->ids == ids && sameTagSet(chain_->tags, tags)) {
        chain_->waiters.push_back(std::move(completion));
        return;
    }
    auto chain = std::make_shared<Chain>();
    chain->ids = std::move(ids);
    chain->tags = std::move(tags);
    // The callers of a superseded preload hear the outcome of this one.
    if (chain_) chain->waiters = std::move(chain_->waiters);
    chain->waiters.push_back(std::move(completion));
    chain_ = chain;
    isPreloading_ = true;
    // A different preload that arrives during this delay replaces the chain, and the earlier one
    // then stops before sending its request.
    platform::MainQueue::shared().asyncAfter(listRequestDelay, [chain] { shared().requestList(chain); });
}

void IAMManager::requestList(const ChainPointer& chain) {
    if (!isCurrent(chain)) return;
    IAMService().getMessages(chain->ids, chain->tags, [chain](Result<IAMessages, NetworkError> result) {
        // Offline the answer comes before the request returns; later ones on the main queue.
        onMainQueue([chain, result = std::move(result)]() mutable { shared().messagesLoaded(chain, std::move(result)); });
    });
}

void IAMManager::messagesLoaded(const ChainPointer& chain, Result<IAMessages, NetworkError> result) {
    if (!isCurrent(chain)) return;
    // A failed request leaves the previous list, its tags and hasList_ as they were, so hasMessage
    // keeps answering from the older messages.
    if (result.isFailure()) {
        finish(chain, Result<bool, NetworkError>::failure(result.error()));
        return;
    }
    lastMessages_ = std::move(result.value().messages);
    // The later steps, hasMessage and finish dereference the messages without a check, so null
    // entries must go here.
    std::erase(lastMessages_, nullptr);
    lastTags_ = chain->tags;
    hasList_ = true;
    // A superseded chain may have left tasks behind; they must not mix with those of the new list.
    taskQueue_.clear();
    for (const auto& message : lastMessages_) taskQueue_.push_back(IAMPreloadTask{message});
    if (taskQueue_.empty()) {
        finish(chain, Result<bool, NetworkError>::success(false));
        return;
    }
    // The pages are written from a copy of the list, so the index stays valid across the callbacks
    // even if lastMessages_ is replaced or cleared meanwhile.
    writeHTMLFiles(chain, std::make_shared<const Messages>(lastMessages_), 0);
}

void IAMManager::writeHTMLFiles(const ChainPointer& chain, std::shared_ptr<const Messages> queue, std::size_t index) {
    if (!isCurrent(chain)) return;
    // A message without a page has nothing to write.
    while (index < queue->size() && !(*queue)[index]->layout()) ++index;
    if (index >= queue->size()) {
        runHeadTask(chain);
        return;
    }
    const auto& message = (*queue)[index];
    NetworkService::shared().writeContentHTML(
        *message->layout(), htmlFileName(*message), [chain, queue, index](Result<std::string, NetworkError>) {
            // The outcome of the write is not looked at: a page that failed does not keep the
            // following pages or the downloads from going on.
            onMainQueue([chain, queue, index] { shared().writeHTMLFiles(chain, queue, index + 1); });
        });
}

void IAMManager::runHeadTask(const ChainPointer& chain) {
    if (!isCurrent(chain)) return;
    // Messages without a page can never be shown: nothing is fetched for them.
    while (!taskQueue_.empty() && !taskQueue_.front().message->layout()) taskQueue_.pop_front();
    if (taskQueue_.empty()) {
        // The result tells whether the list had messages, not whether their downloads succeeded.
        finish(chain, Result<bool, NetworkError>::success(!lastMessages_.empty()));
        return;
    }
    auto message = taskQueue_.front().message;
    const auto table = Kestrevane::shared().localImagesPlaceholders();
    std::vector<std::shared_ptr<Resource>> cached, missing, vod;
    for (const auto& slide : message->slides()) {
        std::vector<std::shared_ptr<Resource>> list = slide.resources;
        list.insert(list.end(), slide.imagesPlaceholders.begin(), slide.imagesPlaceholders.end());
        for (const auto& resource : list) {
            if (!resource) continue;
            // The placeholder's address is filled in first, so the cache check and a later
            // download both work with the resolved resource.
            resolveMessagePlaceholder(*resource, table);
            (resource->isCached() ? cached : missing).push_back(resource);
            // A video resource is also in one of the two lists above, so it goes through the
            // FFCacheManager load and then through registration or download like the others.
            if (resource->purpose == PurposeType::vod) vod.push_back(resource);
        }
    }
    if (vod.empty()) {
        registerCachedResources(chain, message, std::move(cached), std::move(missing));
        return;
    }
    FFCacheManager::shared().loadResources(vod, 0, [chain, message, cached, missing]() mutable {
        onMainQueue([chain, message, cached = std::move(cached), missing = std::move(missing)]() mutable {
            shared().registerCachedResources(chain, message, std::move(cached), std::move(missing));
        });
    });
}

// Handles the cached resources of one message, then passes the missing ones on to be downloaded.
// The cached ones are announced first, and those that are not placeholders have their key replaced
// for this message.
void IAMManager::registerCachedResources(const ChainPointer& chain, const std::shared_ptr<IAMessage>& message,
                                         std::vector<std::shared_ptr<Resource>> cached,
                                         std::vector<std::shared_ptr<Resource>> missing) {
    if (!isCurrent(chain)) return;
    std::vector<MessageCachedFile> files;
    for (const auto& resource : cached) {
        const auto file = resource->cachedFileURL();
        files.push_back(MessageCachedFile{resource->url, file ? file->path() : std::string()});
        if (!isMessagePlaceholder(*resource)) CacheManager::replaceResourceKey(*resource, *message);
    }
    announceMessageCachedFiles(std::move(files));
    if (missing.empty()) {
        finishHeadTask(chain);
        return;
    }
    downloadResources(chain, message, std::make_shared<const std::vector<std::shared_ptr<Resource>>>(std::move(missing)),
                      0);
}

// Downloads the resource at index and calls itself with the next index once the answer is in, so
// the files of a message are fetched one after another. Reaching the end of the list closes the
// message's task.
void IAMManager::downloadResources(const ChainPointer& chain, const std::shared_ptr<IAMessage>& message,
                                   ResourceList list, std::size_t index) {
    if (!isCurrent(chain)) return;
    if (index >= list->size()) {
        finishHeadTask(chain);
        return;
    }
    auto resource = (*list)[index];
    NetworkService::shared().downloadResource(
        *resource, [chain, message, list, index, resource](Result<std::string, NetworkError> result) {
            // A resource without an address answers inside the call above.
            onMainQueue([chain, message, list, index, resource, ok = result.isSuccess()] {
                // The next download is started through steps_, because answers that come inside
                // the call would otherwise nest one level deeper for each resource.
                shared().steps_.run([chain, message, list, index, resource, ok] {
                    // A file that arrived is kept even when its preload was superseded meanwhile.
                    if (ok) {
                        if (const auto file = resource->cachedFileURL()) {
                            CacheObject object;
                            object.key = resource->cacheKey();
                            // Ties the record to its place in the message: resource index 3 of
                            // message "42" gives "3_42".
                            object.linkKey = std::to_string(resource->index) + "_" + message->serverID();
                            object.fileName = file->lastPathComponent();
                            object.size = kMessageResourceRecordSize;
                            LRUCacheManager::shared().add(object);
                            if (!isMessagePlaceholder(*resource)) CacheManager::replaceResourceKey(*resource, *message);
                        }
                    }
                    // Runs after a failure too, so one resource that could not be fetched does not
                    // hold up the rest.
                    shared().downloadResources(chain, message, list, index + 1);
                });
            });
        });
}

void IAMManager::finishHeadTask(const ChainPointer& chain) {
    if (!isCurrent(chain)) return;
    if (!taskQueue_.empty()) taskQueue_.pop_front();
    // A message with nothing to download ends inside the step that started it.
    steps_.run([chain] { shared().runHeadTask(chain); });
}

// Ends the chain and reports its result. The waiters are called directly, while the Preloaded
// event is queued, so the completions run before the event. A failure sends no event; an empty
// list sends one without messages.
void IAMManager::finish(const ChainPointer& chain, Result<bool, NetworkError> result) {
    if (!isCurrent(chain)) return;
    // The caller's pointer keeps the chain alive from here on, and its waiters are still needed
    // below. Callers must therefore pass their own pointer and not chain_ itself. Clearing chain_
    // before the waiters run also lets a completion start a fresh preload instead of joining this
    // finished one.
    chain_ = nullptr;
    isPreloading_ = false;
    if (result.isSuccess()) {
        std::vector<InAppMessageData> data;
        data.reserve(lastMessages_.size());
        for (const auto& message : lastMessages_) data.push_back(message->iamData());
        platform::MainQueue::shared().async([data = std::move(data)] {
            auto& sdk = Kestrevane::shared();
            if (sdk.inAppMessagesEvent) sdk.inAppMessagesEvent(KSVEvent::IAMessage{KSVEvent::IAMessage::Preloaded{data}});
        });
    }
    // A completion may start the next preload: the waiters are taken out first.
    auto waiters = std::move(chain->waiters);
    for (auto& waiter : waiters) {
        if (waiter) waiter(result);
    }
}

// The first message in list order that subscribes to the event and may be shown decides the
// answer. If it is not ready the result is false, even when a later message for the same event is.
bool IAMManager::hasMessage(const std::string& forEvent) const {
    for (const auto& message : lastMessages_) {
        const bool subscribed = std::any_of(message->events.begin(), message->events.end(),
                                            [&](const IAMShowEvent& event) { return event.name == forEvent; });
        if (subscribed && message->canShow()) return message->isReady();
    }
    return false;
}

void IAMManager::reset() {
    lastMessages_.clear();
    lastTags_.clear();
    // Must be cleared along with the tags, or isPreloaded would answer true for an empty tag list.
    hasList_ = false;
    isPreloading_ = false;
    taskQueue_.clear();
    // Steps still in flight hold their own pointer to the chain; they find it no longer current
    // and stop.
    chain_ = nullptr;
}

} // namespace kestrevane
