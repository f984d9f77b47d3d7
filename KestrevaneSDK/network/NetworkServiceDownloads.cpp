// Cached file downloads: images, files and cover videos fetched once into the
// least-recently-used cache folder and answered from disk afterwards.
#include <memory>
#include <mutex>

#include "KestrevaneSDK/core/FileCacheIndex.h"
#include "KestrevaneSDK/network/DownloadRequest.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/NetworkSessionDelegate.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"

namespace kestrevane {

namespace {

// Handed to DownloadRequest::make for each cached download; these requests do not use the client's
// own requestTimeout().
constexpr double kDownloadTimeout = 15;
constexpr std::int64_t kRecordSize = 123;

// The session of cached downloads: no request of the library's queue runs on it. Connections
// to the API host are pinned like the client's own; other hosts get the platform's checks.
std::shared_ptr<platform::URLSession> downloadSession() {
    // The two holders are allocated and never deleted, so no static destructor can pull the
    // session away from a download still running at process exit. The configuration is read before
    // the lock is taken. A changed CA bundle path builds a new session; other changes to the
    // configuration do not.
    static std::mutex mutex;
    static auto& session = *new std::shared_ptr<platform::URLSession>;
    static auto& caBundle = *new std::optional<std::string>;
    auto configuration = NetworkService::shared().sessionConfiguration();
    std::lock_guard lock(mutex);
    if (!session || caBundle != configuration.caBundlePath) {
        caBundle = configuration.caBundlePath;
        session = platform::URLSession::make(
            configuration,
            std::make_shared<NetworkSessionDelegate>(NetworkSessionDelegate::PinScope::apiHost));
    }
    return session;
}

// The whole address is hashed, query included, so two addresses that differ only in a parameter
// are separate entries.
std::string cacheKey(const platform::URL& url) { return MD5(url.absoluteString()); }

// Runs after a fresh write and again on each cache hit. The key has to be the one download() looks
// up with fileName(key), or the stored copy would not be found.
void recordFile(const std::string& key, const std::string& fileName) {
    AreaService<FileCacheIndex>::get()->add(key, key, fileName, kRecordSize);
}

// What a download hands on once its answer is stored: the decoded image or the path.
template <class T>
using Finish = std::function<void(NetworkService::DownloadResult<T>)>;

// How the image and the file operations differ.
template <class T>
struct Kind {
    /// The value a cached or downloaded copy gives; nullopt when it is not acceptable.
    std::function<std::optional<T>(const Data& bytes, const std::string& path)> value;
    /// Whether an answer's media type is acceptable.
    std::function<bool(const platform::HTTPURLResponse&)> acceptsResponse;
};

// The value is the decoded image and the path is ignored. A null image becomes nullopt, so a
// success never carries a null pointer.
Kind<platform::Image::Pointer> imageKind() {
    return {[](const Data& bytes, const std::string&) -> std::optional<platform::Image::Pointer> {
                auto image = platform::Image::fromData(bytes);
                if (!image) return std::nullopt;
                return image;
            },
            [](const platform::HTTPURLResponse& response) {
                // A prefix test: "image/png" passes, while "text/html" or an answer without a
                // media type is refused.
                return response.mimeType && response.mimeType->rfind("image", 0) == 0;
            }};
}

// The value is the path alone, so it exists before the file does. download() therefore hands it on
// only after the bytes were read from disk or written there.
Kind<std::string> fileKind() {
    return {[](const Data&, const std::string& path) -> std::optional<std::string> { return path; },
            [](const platform::HTTPURLResponse&) { return true; }};
}

// Answers from disk when it can, otherwise by one request. Each way out calls `finish` once: on
// the caller's thread, before this returns, for a cached copy or a missing folder, and from the
// data task's handler for the rest.
template <class T>
void download(const platform::URL& url, const Kind<T>& kind, Finish<T> finish) {
    using ResultType = NetworkService::DownloadResult<T>;
    auto& files = platform::FileManager::defaultManager();
    const std::string fileName = NetworkService::cachedFileName(url);
    const std::string key = cacheKey(url);
    const std::string folder = NSFileManager::lruCacheFolderPath();
    if (!NSFileManager::createFolderIfNeeded(folder)) {
        finish(ResultType::failure(
            platform::URLError::make(platform::URLError::Code::cannotCreateFile, url, "the cache folder is missing")));
        return;
    }
    const std::string path = appendingPathComponent(folder, fileName);

    // A recorded, readable (and for images decodable) copy answers without a request.
    if (AreaService<FileCacheIndex>::get()->fileName(key) && files.fileExists(path)) {
        // The file is read even when only its path is wanted, as proof that it is readable. A copy
        // that cannot be read or decoded is no error: control falls through to a new download that
        // writes to the same path.
        auto bytes = files.contents(path);
        if (bytes.isSuccess()) {
            if (auto value = kind.value(bytes.value(), path)) {
                recordFile(key, fileName);
                finish(ResultType::success(std::move(*value)));
                return;
            }
        }
    }

    // Ties the CreateRequest and AppendResponse notifications of one download together.
    const std::string requestID = platform::UUID().uuidString();
    auto task = downloadSession()->dataTask(
        DownloadRequest::make(url, kDownloadTimeout),
        [url, kind, finish, requestID, key, fileName, path](std::optional<Data> data,
                                                            std::optional<platform::HTTPURLResponse> response,
                                                            std::optional<platform::URLError> error) {
            if (error) {
                finish(ResultType::failure(*error));
                return;
            }
            // A missing response is reported as "HTTP status 0". Any code but 200 fails, other 2xx
            // codes included.
            if (!response || response->statusCode != 200 || !data) {
                const int status = response ? response->statusCode : 0;
                finish(ResultType::failure(platform::URLError::make(platform::URLError::Code::badServerResponse, url,
                                                                    "HTTP status " + std::to_string(status))));
                return;
            }
            if (!kind.acceptsResponse(*response)) {
                finish(ResultType::failure(platform::URLError::make(
                    platform::URLError::Code::cannotDecodeContentData, url, "the answer is not an image")));
                return;
            }
            // Decoding comes before the write, so bytes that do not decode never reach the cache
            // folder.
            auto value = kind.value(*data, path);
            if (!value) {
                finish(ResultType::failure(platform::URLError::make(
                    platform::URLError::Code::cannotDecodeContentData, url, "the answer does not decode")));
                return;
            }
            // The bytes move into one shared, constant buffer that the log observers and the file
            // write both use. `data` is spent from here on; the value was already made from it.
            const auto body = std::make_shared<const Data>(std::move(*data));
            platform::NotificationCenter::defaultCenter().post(
                RequestLogNames::AppendResponse, {{"requestID", requestID}, {"data", body}, {"response", response}});
            platform::FileError writeError;
            if (!platform::FileManager::defaultManager().writeData(*body, path, true, &writeError)) {
                finish(ResultType::failure(platform::URLError::make(platform::URLError::Code::cannotWriteToFile, url,
                                                                    writeError.message)));
                return;
            }
            // Recorded only once the write has succeeded, so that the index does not name a file
            // that was not stored.
            recordFile(key, fileName);
            finish(ResultType::success(std::move(*value)));
        });
    // Posted before resume(), so observers hear of the request before its response.
    platform::NotificationCenter::defaultCenter().post(RequestLogNames::CreateRequest,
                                                       {{"requestID", requestID}, {"request", task}, {"dataType", 0}});
    task->resume();
}

} // namespace

// For an address ending in "photo.png" the name is the MD5 text followed by ".png". Without an
// extension, or with one that would break the name, it is the MD5 text and a bare dot.
std::string NetworkService::cachedFileName(const platform::URL& url) {
    const std::string key = cacheKey(url);
    const std::string named = key + "." + url.pathExtension();
    // The extension comes from the address: it must not make the name more than one plain name.
    return isSafePathComponent(named) ? named : key + ".";
}

// With a cached copy `complete` runs before this call returns, so a caller must not hold a lock
// that its completion takes.
void NetworkService::getImage(const platform::URL& url, ImageCompletion complete) {
    download<platform::Image::Pointer>(url, imageKind(), [complete = std::move(complete)](auto result) {
        if (complete) complete(std::move(result));
    });
}

void NetworkService::getFile(const platform::URL& url, FileCompletion complete) {
    download<std::string>(url, fileKind(), [complete = std::move(complete)](auto result) {
        if (complete) complete(std::move(result));
    });
}

// `index` comes back unchanged, so the caller can match answers to its own list. A failure arrives
// as a missing URL without its reason. The completion goes through the main queue even for a
// cached copy, unlike getImage and getFile.
void NetworkService::downloadVideoFile(const platform::URL& url, int index, VideoCompletion complete) {
    download<std::string>(url, fileKind(), [complete = std::move(complete), index](DownloadResult<std::string> result) {
        std::optional<platform::URL> fileURL;
        if (result.isSuccess()) fileURL = platform::URL::fileURL(result.value());
        platform::MainQueue::shared().async([complete, fileURL, index] {
            if (complete) complete(fileURL, index);
        });
    });
}

} // namespace kestrevane
