#include "KestrevaneSDK/cache/CacheManager.h"

#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/models/ResourceKind.h"
#include "KestrevaneSDK/util/TextReplace.h"

namespace kestrevane {

namespace {

constexpr std::int64_t kRecordSize = 123;

bool isPlaceholder(const Resource& resource) {
    return fromRawResourceKind(resource.type) == ResourceKind::imagePlaceholder;
}

// Records the resource's file under `key`; false when no file is there.
bool recordFile(const Resource& resource, const std::string& key, const std::string& contentID) {
    const auto file = resource.cachedFileURL();
    if (!file) return false;
    CacheObject object;
    object.key = key;
    object.linkKey = std::to_string(resource.index) + "_" + contentID;
    object.fileName = file->lastPathComponent();
    object.size = kRecordSize;
    LRUCacheManager::shared().add(object);
    return true;
}

} // namespace

CacheManager& CacheManager::shared() {
    static CacheManager* manager = new CacheManager();
    return *manager;
}

void CacheManager::send(const std::string& contentID, std::optional<CacheEvent::Complete> complete,
                        std::optional<CacheEvent::Failure> failure) const {
    if (!event) return;
    platform::MainQueue::shared().async([contentID, complete, failure] {
        const auto& callback = shared().event;
        if (callback) callback(contentID, complete, failure);
    });
}

// ---- slide priority -------------------------------------------------------------------------

void CacheManager::cacheSlideResources(Resources resources, std::string storyID, std::function<void()> complete) {
    if (resources.empty()) {
        if (complete) complete();
        return;
    }
    downloadSlideResource(std::move(resources), 0, std::move(storyID), std::move(complete));
}

void CacheManager::downloadSlideResource(Resources list, std::size_t index, std::string storyID,
                                         std::function<void()> complete) {
    auto resource = list[index];
    NetworkService::shared().downloadResource(
        *resource, [this, resource, storyID, index, list, complete](DownloadResult result) {
            resourceDownloaded(result, resource, storyID, index, list, complete);
        });
}

void CacheManager::resourceDownloaded(const DownloadResult& result, const std::shared_ptr<Resource>& resource,
                                      const std::string& storyID, std::size_t index, const Resources& list,
                                      const std::function<void()>& complete) {
    if (result.isSuccess()) recordFile(*resource, resource->key, storyID);
    if (index + 1 < list.size()) {
        downloadSlideResource(list, index + 1, storyID, complete);
    } else if (complete) {
        complete();
    }
}

// ---- content chain --------------------------------------------------------------------------

void CacheManager::downloadResources(Resources resources, std::size_t from, std::function<void()> complete) {
    if (taskQueue.empty()) return;
    if (resources.empty() || from >= resources.size()) {
        if (complete) complete();
        return;
    }
    auto task = taskQueue.front();
    auto resource = resources[from];
    NetworkService::shared().downloadResource(
        *resource, [this, resource, task, from, resources, complete](DownloadResult result) {
            contentResourceDownloaded(result, resource, task, from, resources, complete);
        });
}

void CacheManager::contentResourceDownloaded(const DownloadResult& result, const std::shared_ptr<Resource>& resource,
                                             const std::shared_ptr<CacheTask>& task, std::size_t index,
                                             const Resources& list, const std::function<void()>& complete) {
    const std::string contentID = task && task->story ? task->story->serverID() : std::string();
    const bool placeholder = isPlaceholder(*resource);
    if (result.isSuccess() && recordFile(*resource, resource->cacheKey(), contentID)) {
        if (!placeholder && task && task->story) replaceResourceKey(*resource, *task->story);
        send(contentID, CacheEvent::Complete{CacheEvent::ResourceStored{resource}}, std::nullopt);
    } else if (result.isFailure() || !placeholder) {
        send(contentID, std::nullopt, CacheEvent::Failure{CacheEvent::Card{resource->index}});
    }
    if (index + 1 < list.size()) {
        if (list[index + 1]->index != resource->index) {
            send(contentID, CacheEvent::Complete{CacheEvent::Card{resource->index}}, std::nullopt);
        }
        downloadResources(list, index + 1, complete);
    } else {
        send(contentID, CacheEvent::Complete{CacheEvent::Card{resource->index}}, std::nullopt);
        if (complete) complete();
    }
}

// ---- placeholders and keys --------------------------------------------------------------------

std::shared_ptr<Resource> CacheManager::resolveImagePlaceholder(std::shared_ptr<Resource> resource) {
    if (!resource || !isPlaceholder(*resource)) return resource;
    std::string name = replacingOccurrences(resource->key, "{{@placeholder:", "");
    name = replacingOccurrences(name, "}}", "");
    auto table = Kestrevane::shared().defaultImagesPlaceholders();
    for (const auto& [key, value] : Kestrevane::shared().localImagesPlaceholders()) table[key] = value;
    const auto found = table.find(name);
    resource->url = found == table.end() ? std::string() : found->second;
    return resource;
}

void CacheManager::replaceResourceKey(const Resource& resource, ContentProtocol& content) {
    auto& slides = content.slides();
    if (resource.index < 0 || static_cast<std::size_t>(resource.index) >= slides.size()) return;
    auto& slide = slides[static_cast<std::size_t>(resource.index)];
    if (resource.key.empty() || slide.html.find(resource.key) == std::string::npos) return;
    const auto file = resource.cachedFileURL();
    if (!file) return;
    slide.html = replacingOccurrences(slide.html, resource.key, file->absoluteString());
}

} // namespace kestrevane
