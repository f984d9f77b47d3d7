/*
 * Turns file URLs into local paths and tells whether one path lies under another, working on the
 * text alone without reading the disk.
 */
#include "KestrevaneSDK/platform/web/FileURL.h"

#include <filesystem>

namespace kestrevane::platform {

std::optional<std::string> localPathOfFileURL(const URL& url) {
    if (!url.isFileURL()) return std::nullopt;
    const auto host = url.host();
    if (host && !host->empty() && *host != "localhost") return std::nullopt;
    std::string path = url.path();
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

bool pathIsWithin(const std::string& path, const std::string& folderOrFile) {
    namespace fs = std::filesystem;
    const fs::path inner = fs::path(path).lexically_normal();
    fs::path outer = fs::path(folderOrFile).lexically_normal();
    if (!outer.has_filename() && outer.has_parent_path()) outer = outer.parent_path(); // "dir/" -> "dir"
    if (inner == outer) return true;
    auto i = inner.begin();
    // Whole components are compared, so "/a/bc" is not inside "/a/b", while "/a/b/c" matches every
    // component of "/a/b" and has "c" left over.
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *i != *o) return false;
    }
    return i != inner.end();
}

} // namespace kestrevane::platform
