#pragma once
// The content pre-cacher: the resource chains that bring a slide's files into the
// least-recently-used cache, one resource at a time, through the network client's resource
// download.
//
// Slide priority (`cacheSlideResources`): the resources of the slide about to be shown are
// fetched in list order; each stored file is recorded under the resource's `key` (image
// placeholders too) with the link key "<slide index>_<story id>"; the completion runs once
// after the last one, whatever the results. No event is sent.
//
// Content chain (`downloadResources`), for the first queued task's content: each stored file
// is recorded under `Resource::cacheKey()` with the link key "<slide index>_<content id>",
// the slide HTML of a resource that is not an image placeholder points at the file, and
// `Complete.resource` is sent; a failure (or a success without a file, for a resource that
// is not an image placeholder) sends `Failure.card`. When the run moves past a slide's last
// resource `Complete.card` is sent for it, after its failures. A step that finds the task
// queue empty stops the chain without calling its completion.
//
// Events go to `event` asynchronously on the main queue, only while it is set. Every member
// but `simpleFavorites` is used on the main queue.
#include <cstddef>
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

namespace kestrevane {

class CacheManager {
public:
    using Event = std::function<void(const std::string& contentID, std::optional<CacheEvent::Complete> complete,
                                     std::optional<CacheEvent::Failure> failure)>;
    using Resources = std::vector<std::shared_ptr<Resource>>;
    using DownloadResult = Result<std::string, NetworkError>;

    static CacheManager& shared();

    /// The reader's progress callback.
    Event event;
    /// Pending caching tasks; the first one is being processed.
    std::vector<std::shared_ptr<CacheTask>> taskQueue;
    /// The previews the favorites cell shows (empty at first). Any thread: every read is a
    /// copy, every change one `mutate` under the list's lock.
    Atomic<std::vector<SimpleStory>> simpleFavorites;

    void cacheSlideResources(Resources resources, std::string storyID, std::function<void()> complete);
    void downloadResources(Resources resources, std::size_t from, std::function<void()> complete);

    /// For an image placeholder: sets `url` to the image chosen for its name (the session's
    /// defaults overlaid with the host's own), or "" when there is none. Returns `resource`.
    static std::shared_ptr<Resource> resolveImagePlaceholder(std::shared_ptr<Resource> resource);
    /// Points every occurrence of the resource's key in its slide's HTML at the cached file.
    static void replaceResourceKey(const Resource& resource, ContentProtocol& content);

private:
    void resourceDownloaded(const DownloadResult& result, const std::shared_ptr<Resource>& resource,
                            const std::string& storyID, std::size_t index, const Resources& list,
                            const std::function<void()>& complete);
    void downloadSlideResource(Resources list, std::size_t index, std::string storyID, std::function<void()> complete);
    void contentResourceDownloaded(const DownloadResult& result, const std::shared_ptr<Resource>& resource,
                                   const std::shared_ptr<CacheTask>& task, std::size_t index, const Resources& list,
                                   const std::function<void()>& complete);
    void send(const std::string& contentID, std::optional<CacheEvent::Complete> complete,
              std::optional<CacheEvent::Failure> failure) const;
};

} // namespace kestrevane
