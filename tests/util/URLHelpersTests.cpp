/*
 * Checks the URL helpers for MIME types, query handling, path segments and file sizes. All but the
 * file size test work on URL text alone; that one writes a real file to the caches directory and
 * removes it at the end.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/util/URLHelpers.h"

using namespace kestrevane;
using platform::URL;

namespace {
// A text that does not parse is recorded as a failure and replaced by a file URL, so the remaining
// rows still run. ASSERT is no option here, since it needs a function returning void.
URL url(const std::string& text) {
    auto parsed = URL::make(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(URL::fileURL("/"));
}
} // namespace

TEST(URLHelpers, MimeTypeComesFromThePathExtension) {
    struct Case {
        std::string url;
        std::string mime;
    };
    // The extension is compared without regard to case and read from the path, not the query. A
    // name that only starts with a dot has no extension, and unknown or absent ones fall back to
    // the generic binary type.
    const std::vector<Case> cases = {
        {"file:///tmp/photo.JPG", "image/jpeg"},
        {"https://cdn.example.com/v/clip.mp4?token=1", "video/mp4"},
        {"file:///tmp/page.html", "text/html"},
        {"file:///tmp/noextension", "application/octet-stream"},
        {"file:///tmp/archive.unknownext", "application/octet-stream"},
        {"file:///tmp/.profile", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(mimeTypeForPath(url(c.url)), c.mime) << c.url;
}

TEST(URLHelpers, QueryParametersApplyItemsInOrder) {
    using Map = std::map<std::string, std::string>;
    struct Case {
        std::string url;
        std::optional<Map> parameters;
    };
    // A later item overrides an earlier one, and an item without "=" removes its name: "a=1&b=2&a"
    // leaves only b. By contrast "e=" keeps an empty value. An empty query gives an empty map, a
    // URL without one gives no map.
    const std::vector<Case> cases = {
        {"https://h/p?a=1&b=2", Map{{"a", "1"}, {"b", "2"}}},
        {"https://h/p?a=1&a=2", Map{{"a", "2"}}},
        {"https://h/p?a=1&b=2&a", Map{{"b", "2"}}},
        {"https://h/p?x=%20y&e=", Map{{"x", " y"}, {"e", ""}}},
        {"https://h/p?", Map{}},
        {"https://h/p", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(queryParameters(url(c.url)), c.parameters) << c.url;
}

TEST(URLHelpers, QueryRemoval) {
    // Only the query goes; port and fragment stay.
    EXPECT_EQ(absoluteStringByTrimmingQuery(url("https://h:8443/a/b?x=1&y=2#frag")), "https://h:8443/a/b#frag");
    EXPECT_EQ(removeQueryParameters(url("https://h/a?x=1")), url("https://h/a"));
    EXPECT_EQ(absoluteStringByTrimmingQuery(url("https://h/a")), "https://h/a");
}

TEST(URLHelpers, AnOutsideNameBecomesExactlyOnePathSegment) {
    // Names made only of dots are encoded because they would otherwise act as path steps. Inside a
    // longer name dots may stay, since the encoded slashes keep it one segment. A percent sign is
    // encoded too, so text that is already encoded gets encoded again.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"view", "view"},
        {".", "%2E"},
        {"..", "%2E%2E"},
        {"../../story-favorite/1", "..%2F..%2Fstory-favorite%2F1"},
        {"a b;c?d#e%", "a%20b%3Bc%3Fd%23e%25"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"bad\xFF", std::nullopt},
    };
    for (const auto& [text, segment] : cases) EXPECT_EQ(percentEncodedPathSegment(text), segment) << text;
}

TEST(URLHelpers, FileSizeIsTheAllocatedSizeOfAFile) {
    auto& files = platform::FileManager::defaultManager();
    std::string path = platform::FileManager::cachesDirectory() + "/url-size.bin";
    ASSERT_TRUE(files.writeData(Data(10, 1), path));
    // The expected size is asked from the file manager because the space allocated for ten bytes
    // depends on the file system.
    EXPECT_EQ(fileSize(URL::fileURL(path)), static_cast<std::int64_t>(files.allocatedSize(path).value()));
    EXPECT_EQ(fileSize(URL::fileURL(path + ".missing")), std::nullopt);
    EXPECT_EQ(fileSize(url("https://h/url-size.bin")), std::nullopt);
    files.removeItem(path);
}
