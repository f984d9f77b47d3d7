#pragma once
// What the page of one load may reach: the local files it may read and the documents its main
// frame may show, as the page's content rules enforce them (see WebKitProcess::FileAccess).
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/web/WebViewLoad.h"
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitProcess.h"

namespace kestrevane::platform {

/// The local files `load` lets its page read (`documents` left empty).
WebKitProcess::FileAccess fileAccessOf(const WebViewLoad& load);
/// The documents the main frame may show for `load`.
std::vector<std::string> documentsOf(const WebViewLoad& load);

} // namespace kestrevane::platform
