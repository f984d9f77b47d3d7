#pragma once
// Where the cached page of a story, user story, in-app message or banner lies.
//
// The page is one file of the least-recently-used cache, recorded under the key
//   prefix + id + "_" + updatedAt + ".html"
// with the prefix "" for stories, "ugc_" for user stories, "iam_" for in-app messages and
// "bn_" for banners. The writers of pages use `htmlFileKey` to name them.
#include <cstdint>
#include <optional>
#include <string>

#include "KestrevaneSDK/core/StoryType.h"
#include "KestrevaneSDK/platform/foundation/URL.h"

namespace kestrevane {

/// "", "ugc_", "iam_" or "bn_".
std::string htmlFilePrefix(StoryType type);

/// prefix + id + "_" + updatedAt + ".html".
std::string htmlFileKey(StoryType type, const std::string& serverID, std::int64_t updatedAt);

/// The file URL of the current page of the content, or nothing. On the way:
/// - a page of the older naming (id + ".html") that is recorded and present is deleted and
///   forgotten;
/// - when the current version is not recorded, the recorded pages of earlier versions of the
///   same content (file names prefix + id + "_" + a version number + ".html", and no other
///   content's files) are deleted with their entries, and the answer is nothing;
/// - a recorded page whose file is gone gives nothing (its entry stays).
/// A successful lookup counts as a use of the page. Never fails.
std::optional<platform::URL> cachedHTMLFileURL(StoryType type, const std::string& serverID,
                                               std::int64_t updatedAt);

} // namespace kestrevane
