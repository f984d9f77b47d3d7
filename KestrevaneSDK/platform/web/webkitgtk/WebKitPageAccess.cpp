#include "KestrevaneSDK/platform/web/webkitgtk/WebKitPageAccess.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/web/FileURL.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitValues.h"

namespace kestrevane::platform {

// The local files a load may read: below the read-access folder of a file load, or only the
// read-access file, or (when the load lists them) only the file loaded and the listed files
// inside the read access; none for any other load.
WebKitProcess::FileAccess fileAccessOf(const WebViewLoad& load) {
    WebKitProcess::FileAccess access;
    if (!load.readAccessURL) return access;
    auto root = localPathOfFileURL(*load.readAccessURL);
    if (!root) return access;
    std::error_code error;
    const bool folder = std::filesystem::is_directory(*root, error);
    std::string normal = std::filesystem::path(*root).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    if (folder && !load.readableFiles) {
        access.prefix = URL::fileURL(normal, true).absoluteString();
        if (access.prefix.empty() || access.prefix.back() != '/') access.prefix += '/';
        return access;
    }
    auto add = [&](const std::string& path) {
        if (!pathIsWithin(path, normal)) return;
        for (auto& spelling : engineFileURLSpellings(std::filesystem::path(path).lexically_normal().string()))
            access.files.push_back(std::move(spelling));
    };
    if (!folder) {
        add(normal);
    } else {
        if (auto page = localPathOfFileURL(load.request.url)) add(*page);
        for (const auto& file : *load.readableFiles) {
            if (auto path = localPathOfFileURL(file)) add(*path);
        }
    }
    std::sort(access.files.begin(), access.files.end());
    access.files.erase(std::unique(access.files.begin(), access.files.end()), access.files.end());
    return access;
}

// The documents the main frame may load for `load` (exact URLs as the engine writes them):
// the one loaded (a local file with the query it is loaded with, as a form sent with GET gives
// one); none (any) for a page of the network, whose redirects are not known before, and for an
// HTML text, which is not loaded from its URL. Those pages are kept on their documents by the
// other steps of the guard (see WebKitNavigationGuard.h).
std::vector<std::string> documentsOf(const WebViewLoad& load) {
    const auto& url = load.request.url;
    if (url.isFileURL()) {
        auto path = localPathOfFileURL(url);
        if (!path) return {};
        // A file URL's path has its "?" escaped: the first one starts the query.
        const std::string text = url.absoluteString();
        const auto mark = text.find('?');
        const std::string query = mark == std::string::npos ? "" : text.substr(mark, text.find('#', mark) - mark);
        auto spellings = engineFileURLSpellings(*path);
        for (auto& spelling : spellings) spelling += query;
        return spellings;
    }
    const auto scheme = url.scheme().value_or("");
    if (scheme == "http" || scheme == "https" || scheme == "about" || load.html) return {};
    return {url.absoluteString()};
}

} // namespace kestrevane::platform
