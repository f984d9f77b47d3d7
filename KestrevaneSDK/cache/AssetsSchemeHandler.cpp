/*
 * Answers a web view's request for a session asset from disk: the address is cut down to a name,
 * the shared assets manager finds the asset, and its file goes out as response, data and finish,
 * in that order.
 */
#include "KestrevaneSDK/cache/AssetsSchemeHandler.h"

#include <string>
#include <utility>

#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/net/HTTPURLResponse.h"
#include "KestrevaneSDK/platform/web/URLSchemeTask.h"
#include "KestrevaneSDK/platform/web/WebError.h"
#include "KestrevaneSDK/util/NSFileManager.h"

namespace kestrevane {

namespace {

// The search goes on from the point of removal, so a marker formed by joining the remains can
// stay: "aabb" without "ab" gives "ab". The marker must not be empty, or the loop would not end.
std::string withoutMarker(std::string text, const std::string& marker) {
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) text.erase(at, marker.size());
    return text;
}

} // namespace

AssetsSchemeHandler::AssetsSchemeHandler(std::function<void()> assetFailure) : assetFailure(std::move(assetFailure)) {}

void AssetsSchemeHandler::webViewStart(platform::WebView&, const std::shared_ptr<platform::URLSchemeTask>& task) {
    const auto& url = task->request().url;
    auto fail = [&] {
        // Calls a copy, so the callback may replace assetFailure while it runs.
        if (auto failure = assetFailure) failure();
        task->didFailWithError(platform::WebError::fileDoesNotExist(url));
    };
    const auto name = withoutMarker(url.absoluteString(), std::string(scheme) + "://");
    const auto asset = StoryAssetsManager::shared().asset(name);
    if (!asset) return fail();
    // Read in full before anything is sent, so an unreadable file can still fail the task instead
    // of following a 200.
    auto bytes = platform::FileManager::defaultManager().contents(
        appendingPathComponent(StoryAssetsManager::folderPath(), asset->filename));
    if (bytes.isFailure()) return fail();

    // The length is taken here because the bytes are moved away below.
    platform::HTTPHeaders headers{{"Access-Control-Allow-Origin", "*"},
                                  {"Content-Type", asset->mimeType},
                                  {"Content-Length", std::to_string(bytes.value().size())}};
    task->didReceive(platform::HTTPURLResponse::make(url, 200, std::move(headers)));
    task->didReceive(std::move(bytes.value()));
    task->didFinish();
}

void AssetsSchemeHandler::webViewStop(platform::WebView&, const std::shared_ptr<platform::URLSchemeTask>&) {}

} // namespace kestrevane
