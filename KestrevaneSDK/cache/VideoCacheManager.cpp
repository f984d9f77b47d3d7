/*
 * Turns a video address into a local file URL by way of NetworkService and passes it on with the
 * caller's index. A rejected address and a finished download both end in one of the two
 * completeWith helpers, the only places here that call the completion. Each helper posts to the
 * main queue even when it already runs there, so a caller is never answered from inside its own
 * call.
 */
#include "KestrevaneSDK/cache/VideoCacheManager.h"

#include <utility>

#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/AsciiText.h"

namespace kestrevane {

VideoCacheManager& VideoCacheManager::shared() {
    // Created on first use and never deleted, so no destructor runs for it at exit.
    static VideoCacheManager* const manager = new VideoCacheManager();
    return *manager;
}

void VideoCacheManager::getVideo(const std::string& urlString, std::int64_t index, Completion completion) {
    const auto url = platform::URL::makeWeb(urlString);
    if (!url) {
        completeWithNilURL(index, std::move(completion));
        return;
    }
    NetworkService::shared().getFile(*url, [index, completion = std::move(completion)](
                                               NetworkService::DownloadResult<std::string> result) {
        // value() is read only on success; after a failure the empty path is a filler, since the
        // flag picks the answer.
        deliverFileURLOnMain(result.isSuccess() ? result.value() : std::string(), result.isFailure(), index, completion);
    });
}

void VideoCacheManager::deliverFileURLOnMain(const std::string& path, bool failed, std::int64_t index,
                                             Completion complete) {
    if (failed) {
        completeWithNilURL(index, std::move(complete));
    } else {
        completeWithFileURL(path, index, std::move(complete));
    }
}

void VideoCacheManager::completeWithFileURL(const std::string& path, std::int64_t index, Completion complete) {
    platform::MainQueue::shared().async([url = platform::URL::fileURL(path), index, complete = std::move(complete)] {
        if (complete) complete(url, index);
    });
}

void VideoCacheManager::completeWithNilURL(std::int64_t index, Completion complete) {
    platform::MainQueue::shared().async([index, complete = std::move(complete)] {
        if (complete) complete(std::nullopt, index);
    });
}

} // namespace kestrevane
