#pragma once
// The local files a content's cached page may read: nothing of the cache folder but its own.
#include <vector>

#include "KestrevaneSDK/models/ContentProtocol.h"
#include "KestrevaneSDK/platform/foundation/URL.h"

namespace kestrevane {

/// The file URLs, in the least-recently-used cache folder, of every file the content's page may
/// be handed: the resources and image placeholders of all its slides (where they are cached,
/// or will be) and the files of the image placeholders the page's text is filled with. The
/// page file itself is not listed. Names that are no cache file name are left out.
std::vector<platform::URL> contentPageFiles(const ContentProtocol& content);

} // namespace kestrevane
