#pragma once
// Helpers the library adds to URLs: the MIME type of a file URL's extension, the disk size of
// the file a URL names, the query as a dictionary or removed, and a text as one path segment.
// Pure; any thread.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/URL.h"

namespace kestrevane {

/// The MIME type registered for the extension of the URL's path ("a/b.PNG" -> "image/png");
/// "application/octet-stream" when there is no extension or none is known.
std::string mimeTypeForPath(const platform::URL& url);

/// Disk bytes (allocated, whole blocks) of the item a file URL names; nullopt for a URL that
/// is no file URL or an item that cannot be read.
std::optional<std::int64_t> fileSize(const platform::URL& url);

/// The query items as a dictionary, applied in order: an item with a value sets the name (a
/// later one wins), an item without a value removes the name. nullopt when the URL has no
/// query; empty for an empty query.
std::optional<std::map<std::string, std::string>> queryParameters(const platform::URL& url);

/// The URL without its query (fragment kept); nullopt when no URL can be formed.
std::optional<platform::URL> removeQueryParameters(const platform::URL& url);

/// `text` as exactly one path segment: every character outside the path set less "/" and ";"
/// is percent-encoded, and the dot segments "." and ".." become "%2E" and "%2E%2E", so that
/// no outside name can climb to another path. nullopt when `text` is not valid UTF-8.
std::optional<std::string> percentEncodedPathSegment(const std::string& text);

/// The text of `removeQueryParameters(url)`.
std::optional<std::string> absoluteStringByTrimmingQuery(const platform::URL& url);

} // namespace kestrevane
