#pragma once
// The library's folder layout and the small file operations the caches, games and editor
// share. This is the one place that names the library's folders:
//
//   <caches>/Kestrevane/                                   sdkCachePath
//   <caches>/Kestrevane/LRUCache/                          LRUCachePath (index: plistPath)
//   <caches>/Kestrevane/StoryAssetsCache/                  storyAssetsPath
//   <caches>/Kestrevane/Games/                             gamesPath
//   <caches>/Kestrevane/Editor/                            editorPath
//   <caches>/Kestrevane/LRUCache/<editor>/<version>/AssetsCache/   assetsCachePath (editor loaded)
//   <caches>/AssetsPicker/                                 assetsCachePath (no editor loaded)
//
// <caches> is the first caches folder of the platform (platform::FileManager). Paths are plain
// absolute texts without a trailing slash; computing one creates nothing. Every member may be
// called from any thread; none keeps state except the loaded-editor slot.
//
// Nothing here reports errors in words: creations answer false, file checks false, sizes 0.
// The unpacking entry `adoptUnzipItem` passes the archive reader's error on.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/foundation/FileError.h"
#include "KestrevaneSDK/platform/foundation/Progress.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/util/LoadedEditor.h"

namespace kestrevane {

class NSFileManager {
public:
    // ---- folder layout ----------------------------------------------------------------------
    /// Every caches folder the platform gives, first one first (normally one).
    static std::vector<std::string> paths();
    /// The first caches folder, <caches> itself (whatever the name suggests).
    static std::string documentsDirectory();
    static std::string sdkCachePath();
    static std::string LRUCachePath();
    static std::string plistPath();
    static std::string storyAssetsPath();
    static std::string gamesPath();
    static std::string editorPath();
    /// Follows the loaded editor at each call (see LoadedEditor). An editor name
    /// or version that is not one safe path component is replaced by its MD5 text, so the
    /// folder always stays below the library's cache.
    static std::string assetsCachePath();
    /// LRUCachePath plus one component. `fileName` must be one safe path component (callers
    /// hash or check names that come from outside).
    static std::string filePatch(const std::string& fileName);
    /// assetsCachePath + "/" + fileName; same rule for `fileName`.
    static std::string assetPatch(const std::string& fileName);

    // ---- folders and checks -----------------------------------------------------------------
    /// Creates the library's folder when missing, then `folderPath` when missing, both
    /// without intermediate folders (the parent of `folderPath` must exist). True when both
    /// exist afterwards; false as soon as a creation fails. A caller that races another one
    /// creating the same folder still gets true.
    static bool createFolderIfNeeded(const std::string& folderPath);
    /// Creates the library's folder when missing; true when it exists afterwards.
    static bool createCatcheIfNeeded();
    /// True when a file is at `path`, it reads whole, has exactly `size` bytes and its SHA-1
    /// (lower-case hexadecimal) equals `sha1` exactly (case-sensitive).
    static bool isValidItem(const std::string& path, std::int64_t size, const std::string& sha1);
    /// The same without the size test.
    static bool isValidItem(const std::string& path, const std::string& sha1);
    /// The disk bytes (allocated, whole blocks) of everything below a folder; folders count 0.
    /// 0 for a missing or unreadable folder; a failure during the walk gives the sum so far.
    static std::int64_t folderSize(const std::string& folderPath);

    // ---- archive unpacking ------------------------------------------------------------------
    /// Unpacks the ZIP archive at `archivePath` into the existing folder `destinationPath` on
    /// the calling thread, advancing `progress` (optional) to fractionCompleted 1.0, honouring
    /// its cancellation. The CRC-32 of every entry is verified. Entries that would land outside
    /// the folder (absolute names, ".." components) and link entries are refused before
    /// anything is written. False with `error` filled on any failure; entries written before a
    /// failure stay. `maxUnpackedBytes` caps the bytes the archive may unpack to (tooLarge,
    /// nothing written). See platform::ZipArchive for the full contract.
    bool adoptUnzipItem(const std::string& archivePath, const std::string& destinationPath,
                        const std::shared_ptr<platform::Progress>& progress,
                        platform::FileError* error = nullptr,
                        std::optional<std::uint64_t> maxUnpackedBytes = std::nullopt) const;
    /// The most an archive of `archiveBytes` may unpack to, for archives from the backend
    /// (games, the editor): 100 times its length plus 64 MiB, at most 4 GiB.
    static std::uint64_t maxUnpackedBytes(std::uint64_t archiveBytes);
    /// The same with file URLs; a URL that is no file URL fails with invalidArgument.
    bool adoptUnzipItem(const platform::URL& archive, const platform::URL& destination,
                        const std::shared_ptr<platform::Progress>& progress,
                        platform::FileError* error = nullptr) const;

    // ---- the same operations under the names some callers use -----------------------------
    static std::string lruCacheFolderPath() { return LRUCachePath(); }
    static std::string storyAssetsFolderPath() { return storyAssetsPath(); }
    static std::int64_t allocatedSize(const std::string& folderPath) { return folderSize(folderPath); }
    static bool ensureFolder(const std::string& folderPath) { return createFolderIfNeeded(folderPath); }
};

/// The user-domain caches folders, first one first; never empty.
std::vector<std::string> cachesDirectoryPaths();

/// `base` with one path component appended ("/a" + "b" -> "/a/b"; an empty component gives
/// `base`).
std::string appendingPathComponent(const std::string& base, const std::string& component);

/// True for a text that names exactly one entry inside a folder: not empty, not "." or "..",
/// no '/', '\\' or NUL.
bool isSafePathComponent(const std::string& name);

/// True for the name of a folder the library keeps directly in its own folder ("LRUCache",
/// "StoryAssetsCache", "Games", "Editor", "LocalDataCache", "FFCache"): a name taken from
/// outside that is one of these must not become a folder of its own there.
bool isLibraryFolderName(const std::string& name);

/// A safe path component that is also not the name of a cache index ("LRUCache.plist",
/// "ffCache.plist"): what a file kept in a cache folder may be called.
bool isSafeCacheFileName(const std::string& name);

} // namespace kestrevane
