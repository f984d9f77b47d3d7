// Session fonts: the "font-face" assets of a session fetched once into the fonts folder and
// registered for the process, one after another.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>

#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/foundation/AsciiText.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/media/FontRegistry.h"
#include "KestrevaneSDK/models/StoryAsset.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"

namespace kestrevane {

namespace {

// One run over a list of fonts; `complete` is called once, after the last one.
struct FontRun {
    std::vector<StoryAsset> fonts;
    std::function<void()> complete;
    std::atomic<bool> finished{false};

    void finish() {
        if (finished.exchange(true)) return;
        if (complete) complete();
    }
};

platform::DispatchQueue& workQueue() { return platform::DispatchQueue::global(platform::DispatchQueue::QoS::utility); }


bool isSHA1Text(const std::string& text) {
    return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// ".woff2" and the like; nothing for an extension that is not a short plain word.
std::string fileExtension(const platform::URL& url) {
    const std::string extension = platform::asciiLowercased(url.pathExtension());
    const bool plain = !extension.empty() && extension.size() <= 8 &&
                       std::all_of(extension.begin(), extension.end(), [](unsigned char c) { return std::isalnum(c); });
    return plain ? "." + extension : std::string();
}

// Where a font without a usable listed digest is kept: the last segment of the address's
// path as one plain file name (two addresses ending in the same name share the file), or the
// MD5 text of that segment plus the extension when it is no plain name.
std::string unlistedFileName(const platform::URL& url, const std::string& extension) {
    const std::string& path = url.percentEncodedPath();
    const auto slash = path.rfind('/');
    const std::string segment = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto decoded = platform::removingPercentEncoding(segment);
    if (decoded && isSafePathComponent(*decoded)) return *decoded;
    return MD5(segment) + extension;
}

// The bytes fit the asset's listing (size when above 0, SHA-1 when given) and form a font.
bool isListedFont(const StoryAsset& asset, const Data& bytes, const std::string& digest) {
    if (asset.size > 0 && static_cast<std::int64_t>(bytes.size()) != asset.size) return false;
    if (!asset.sha1.empty() && platform::asciiLowercased(asset.sha1) != digest) return false;
    return platform::FontRegistry::describe(bytes).isSuccess();
}

// A font registered earlier in the process is as good as a new registration, and one the
// registry refuses is skipped: either way there is nothing more to do.
void registerFont(const Data& bytes) { (void)platform::FontRegistry::shared().registerFont(bytes); }

void handleFont(const std::shared_ptr<FontRun>& run, std::size_t index);

// The body of a font download, on the work queue.
// `unlistedName` is where a font without a listed digest is kept (empty for a listed one).
void storeDownloadedFont(const StoryAsset& asset, const std::string& extension, const std::string& unlistedName,
                         const std::optional<Data>& data, const std::optional<platform::HTTPURLResponse>& response,
                         const std::optional<platform::URLError>& error) {
    if (error || !response || response->statusCode < 200 || response->statusCode > 299 || !data) return;
    const std::string digest = sha1(*data);
    if (!isListedFont(asset, *data, digest)) return;
    registerFont(*data);
    auto& files = platform::FileManager::defaultManager();
    const std::string name = unlistedName.empty() ? digest + extension : unlistedName;
    const std::string path = appendingPathComponent(NetworkService::fontsFolderPath(), name);
    if (!files.fileExists(path)) files.writeData(*data, path, true); // a failed store only costs a new download
}

// Handles fonts from `index` on: stored ones at once, the first missing one by a download
// whose answer carries the run on.
void handleFont(const std::shared_ptr<FontRun>& run, std::size_t index) {
    auto& files = platform::FileManager::defaultManager();
    for (; index < run->fonts.size(); ++index) {
        const StoryAsset& asset = run->fonts[index];
        const auto url = platform::URL::make(asset.url);
        if (!url) continue;
        const std::string extension = fileExtension(*url);
        const std::string folder = NetworkService::fontsFolderPath();
        if (!files.isDirectory(folder)) files.createDirectory(folder, false);

        // A listed font is kept under its digest and checked against its listing; any other
        // under a name from its address, where the presence of the file is the only test.
        const std::string listed = platform::asciiLowercased(asset.sha1);
        const bool isListed = isSHA1Text(listed);
        const std::string unlistedName = isListed ? std::string() : unlistedFileName(*url, extension);
        const std::string path = appendingPathComponent(folder, isListed ? listed + extension : unlistedName);
        if (files.fileExists(path)) {
            auto bytes = files.contents(path);
            if (bytes.isSuccess() && (!isListed || isListedFont(asset, bytes.value(), sha1(bytes.value())))) {
                registerFont(bytes.value());
                continue;
            }
            if (isListed) files.removeItem(path); // a damaged copy is fetched again
        }

        auto task = NetworkService::shared().createURLSessionIfNeeded()->dataTask(
            platform::URLRequest(*url),
            [run, index, asset, extension, unlistedName](std::optional<Data> data,
                                                         std::optional<platform::HTTPURLResponse> response,
                                                         std::optional<platform::URLError> error) {
                workQueue().async([run, index, asset, extension, unlistedName, data = std::move(data),
                                   response = std::move(response), error = std::move(error)] {
                    storeDownloadedFont(asset, extension, unlistedName, data, response, error);
                    handleFont(run, index + 1);
                });
            });
        task->resume();
        return;
    }
    run->finish();
}

} // namespace

std::string NetworkService::fontsFolderPath() {
    return appendingPathComponent(cachesDirectoryPaths().front(), "KestrevaneFonts");
}

void NetworkService::downloadFonts(std::vector<StoryAsset> fonts, std::int64_t index, std::function<void()> complete) {
    auto run = std::make_shared<FontRun>();
    run->fonts = std::move(fonts);
    run->complete = std::move(complete);
    const std::size_t start = index > 0 ? static_cast<std::size_t>(index) : 0;
    if (start >= run->fonts.size()) {
        run->finish();
        return;
    }
    // Files are read and written off the caller's thread (the session answer's, the main one).
    workQueue().async([run, start] { handleFont(run, start); });
}

} // namespace kestrevane
