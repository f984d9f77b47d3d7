// Slide resources: one image or video of a slide, message or banner page brought into the
// least-recently-used cache folder, from disk when it is there, else with one GET.
#include "KestrevaneSDK/network/DownloadRequest.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/platform/foundation/MappedData.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/AsciiText.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/foundation/PlistValue.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"
#include "KestrevaneSDK/models/Resource.h"
#include "KestrevaneSDK/models/ResourceKind.h"
#include "KestrevaneSDK/util/NSFileManager.h"

namespace kestrevane {

namespace {

constexpr double kResourceTimeout = 15;

using TextResult = Result<std::string, NetworkError>;

void deliverOnMain(const NetworkService::TextCompletion& complete, TextResult result) {
    platform::MainQueue::shared().async([complete, result = std::move(result)]() mutable {
        if (complete) complete(std::move(result));
    });
}

// The file is on disk: announce the read, read it and answer from it.
void answerFromDisk(const platform::URL& url, const std::string& path, const NetworkService::TextCompletion& complete) {
    auto& center = platform::NotificationCenter::defaultCenter();
    const std::string requestID = platform::UUID().uuidString();
    center.post(RequestLogNames::CreateCacheRequest,
                {{"requestID", requestID}, {"url", url}, {"path", path}, {"dataType", 0}});
    auto bytes = platform::FileManager::defaultManager().contents(path);
    const bool read = bytes.isSuccess();
    Data data = read ? bytes.value() : Data();
    platform::MainQueue::shared().async([complete, requestID, read, path, data = std::move(data)] {
        platform::UserInfo answer{{"status", read ? 1 : 0}, {"requestID", requestID}};
        if (read) {
            if (auto mapped = platform::MappedData::map(path)) answer["data"] = std::move(*mapped);
        }
        platform::NotificationCenter::defaultCenter().post(RequestLogNames::AppendCacheResponse, std::move(answer));
        if (!complete) return;
        complete(read ? TextResult::success(platform::base64Encode(data)) : TextResult::failure(NetworkError::task()));
    });
}

void fetch(const platform::URL& url, const std::string& path, NetworkService::TextCompletion complete) {
    const std::string requestID = platform::UUID().uuidString();
    auto task = NetworkService::shared().createURLSessionIfNeeded()->dataTask(
        DownloadRequest::make(url, kResourceTimeout),
        [complete, requestID, path](std::optional<Data> data, std::optional<platform::HTTPURLResponse> response,
                                    std::optional<platform::URLError> error) {
            if (error) {
                deliverOnMain(complete, TextResult::failure(NetworkError::transport(*error)));
                return;
            }
            std::shared_ptr<const Data> body;
            if (data) body = std::make_shared<const Data>(std::move(*data));
            platform::NotificationCenter::defaultCenter().post(
                RequestLogNames::AppendResponse, {{"requestID", requestID}, {"data", body}, {"response", response}});
            const int status = response ? response->statusCode : 0;
            if (status < 200 || status > 299) {
                deliverOnMain(complete, TextResult::failure(NetworkError::httpStatus(status)));
                return;
            }
            if (!body) {
                deliverOnMain(complete, TextResult::failure(NetworkError::task()));
                return;
            }
            auto& files = platform::FileManager::defaultManager();
            // A file another request stored meanwhile is left as it is.
            if (!files.fileExists(path) && !files.writeData(*body, path, true)) {
                deliverOnMain(complete, TextResult::failure(NetworkError::task()));
                return;
            }
            deliverOnMain(complete, TextResult::success(platform::base64Encode(*body)));
        });
    platform::NotificationCenter::defaultCenter().post(RequestLogNames::CreateRequest,
                                                       {{"requestID", requestID}, {"request", task}, {"dataType", 0}});
    task->resume();
}

} // namespace

void NetworkService::downloadResource(const Resource& resource, TextCompletion complete) {
    const bool placeholder = fromRawResourceKind(resource.type) == ResourceKind::imagePlaceholder;
    // Only web addresses are fetched: the transfer library would read a "file:" address
    // from the disk.
    const auto url = platform::URL::makeWeb(resource.url);
    if (!url) {
        // Nothing to fetch: a placeholder without an image is fine, any other resource fails.
        if (complete) complete(placeholder ? TextResult::success("") : TextResult::failure(NetworkError::task()));
        return;
    }
    // The name comes from the server's key: it is used only when it is one plain file name.
    const std::string fileName = resource.cacheFileName();
    if (!isSafeCacheFileName(fileName)) {
        deliverOnMain(complete, TextResult::failure(NetworkError::task()));
        return;
    }
    // The disk work runs off the caller's thread (usually the main one).
    platform::DispatchQueue::global(platform::DispatchQueue::QoS::utility)
        .async([url = *url, fileName, complete = std::move(complete)] {
            const std::string folder = NSFileManager::lruCacheFolderPath();
            NSFileManager::createFolderIfNeeded(folder); // a missing folder fails the write below
            const std::string path = appendingPathComponent(folder, fileName);
            if (platform::FileManager::defaultManager().fileExists(path)) {
                answerFromDisk(url, path, complete);
            } else {
                fetch(url, path, complete);
            }
        });
}

} // namespace kestrevane
