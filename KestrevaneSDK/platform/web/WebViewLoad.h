#pragma once
// One load call of a web view, as its engine receives it.
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/net/URLRequest.h"

namespace kestrevane::platform {

struct WebViewLoad {
    enum class Kind { fileURL, request, htmlString, reload };

    WebViewLoad(Kind kind, URLRequest request) : kind(kind), request(std::move(request)) {}

    Kind kind;
    /// The request loaded (for an HTML string: its base URL, or "about:blank").
    URLRequest request;
    /// `loadFileURL`'s read-access URL.
    std::optional<URL> readAccessURL;
    /// When given, the local files the page may read besides the file loaded: only those of
    /// them inside the read-access URL, and nothing else there.
    std::optional<std::vector<URL>> readableFiles;
    /// `loadHTMLString`'s HTML.
    std::optional<std::string> html;

    friend bool operator==(const WebViewLoad&, const WebViewLoad&) = default;
};

} // namespace kestrevane::platform
