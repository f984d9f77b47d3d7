/*
 * Reads the name and version of an editor bundle out of its archive's address, splitting the file
 * name anew on each call.
 */
#include "KestrevaneSDK/models/Editor.h"

#include <optional>
#include <vector>

#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/util/Digests.h"

namespace kestrevane {

namespace {

// "editor_v2.zip" gives "editor" and "v2", and "a__b.zip" has an empty part in the middle. A valid
// URL gives at least one part, which name() relies on.
std::optional<std::vector<std::string>> nameParts(const std::string& zipURL) {
    const auto url = platform::URL::make(zipURL);
    if (!url) return std::nullopt;
    const std::string stem = url->deletingPathExtension().lastPathComponent();
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto underscore = stem.find('_', start);
        parts.push_back(stem.substr(start, underscore == std::string::npos ? std::string::npos : underscore - start));
        if (underscore == std::string::npos) break;
        start = underscore + 1;
    }
    return parts;
}

} // namespace

std::string Editor::name() const {
    const auto parts = nameParts(zipURL);
    if (!parts) return MD5(zipURL);
    return parts->front();
}

std::string Editor::version() const {
    const auto parts = nameParts(zipURL);
    if (!parts || parts->size() < 2) return "v1";
    // Later parts are ignored: "editor_v2_beta.zip" has version "v2".
    return (*parts)[1];
}

} // namespace kestrevane
