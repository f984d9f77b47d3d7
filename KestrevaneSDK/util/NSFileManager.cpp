/*
 * Works out where the library keeps its files below the first caches directory, creates those
 * folders, checks stored files and unpacks archives. Each path method builds on a shorter one,
 * from documentsDirectory() through sdkCachePath() to the single folders, and none of them touches
 * the disk. Folders have to be made from the top down, because each creation makes one level only.
 * The assets path also depends on which editor is loaded at the moment of the call.
 */
#include "KestrevaneSDK/util/NSFileManager.h"

#include <algorithm>

#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/ZipArchive.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/Digests.h"

namespace kestrevane {

namespace {

// These are names on disk: changing one moves the path, and content stored under the old name is
// no longer found.
constexpr const char* kSdkFolder = "Kestrevane";
constexpr const char* kLRUFolder = "LRUCache";
constexpr const char* kLRUIndex = "LRUCache.plist";
constexpr const char* kMediaCacheIndex = "ffCache.plist";
constexpr const char* kStoryAssetsFolder = "StoryAssetsCache";
constexpr const char* kGamesFolder = "Games";
constexpr const char* kEditorFolder = "Editor";
constexpr const char* kAssetsCacheFolder = "AssetsCache";
constexpr const char* kAssetsPickerFolder = "AssetsPicker";

// Keeps a usable name readable and replaces any other, such as ".." or "a/b", with its MD5 text,
// so the result is one path component.
std::string safeComponent(const std::string& name) {
    return isSafePathComponent(name) ? name : md5(name);
}

platform::FileManager& files() { return platform::FileManager::defaultManager(); }

// Creates one folder (no intermediates). A creation that loses a race against another caller
// making the same folder still counts: the folder exists, which is what the caller asked for.
bool createFolder(const std::string& path) {
    platform::FileError error;
    if (files().createDirectory(path, false, &error)) return true;
    // An existing item counts only when it is a folder; a plain file in its place is still a
    // failure.
    return error.code == platform::FileErrorCode::alreadyExists && files().isDirectory(path);
}

// True when the file at `path` reads whole (a missing item or a folder does not), has `size`
// bytes when a size is given, and has the SHA-1 text `sha1Text`.
bool fileMatches(const std::string& path, std::optional<std::int64_t> size, const std::string& sha1Text) {
    auto contents = files().contents(path);
    if (contents.isFailure()) return false;
    // Comparing sizes first spares hashing a file that cannot match.
    if (size && static_cast<std::int64_t>(contents.value().size()) != *size) return false;
    // A plain text comparison, so sha1Text must be written in the same form and letter case that
    // sha1() produces.
    return sha1(contents.value()) == sha1Text;
}

} // namespace

// Joins with exactly one slash after the base: "/a//" and "b" give "/a/b". An empty component
// returns the base unchanged, trailing slashes included.
std::string appendingPathComponent(const std::string& base, const std::string& component) {
    if (component.empty()) return base;
    std::string trimmed = base;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    // The root keeps its only slash, so the general join below would give "//b" instead of "/b".
    if (trimmed == "/") return "/" + component;
    return trimmed + "/" + component;
}

bool isSafePathComponent(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The explicit length 3 brings the null character into the set; without it the string would
    // end after the backslash.
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool isLibraryFolderName(const std::string& name) {
    // The local data stores and the media cache name their folders in their own areas; the
    // names are repeated here so that this check knows every folder of the library.
    for (const char* folder : {kLRUFolder, kStoryAssetsFolder, kGamesFolder, kEditorFolder, "LocalDataCache", "FFCache"}) {
        if (name == folder) return true;
    }
    return false;
}

// The index names are refused because a cached file with such a name could take the place of the
// index kept in the same folder.
bool isSafeCacheFileName(const std::string& name) {
    return isSafePathComponent(name) && name != kLRUIndex && name != kMediaCacheIndex;
}

std::vector<std::string> cachesDirectoryPaths() { return platform::FileManager::cachesDirectories(); }

std::vector<std::string> NSFileManager::paths() { return cachesDirectoryPaths(); }

// The first caches directory, whatever the method's name suggests; the list must not be empty.
std::string NSFileManager::documentsDirectory() { return paths().front(); }

std::string NSFileManager::sdkCachePath() { return appendingPathComponent(documentsDirectory(), kSdkFolder); }

std::string NSFileManager::LRUCachePath() { return appendingPathComponent(sdkCachePath(), kLRUFolder); }

std::string NSFileManager::plistPath() { return appendingPathComponent(LRUCachePath(), kLRUIndex); }

std::string NSFileManager::storyAssetsPath() {
    return appendingPathComponent(sdkCachePath(), kStoryAssetsFolder);
}

std::string NSFileManager::gamesPath() { return appendingPathComponent(sdkCachePath(), kGamesFolder); }

std::string NSFileManager::editorPath() { return appendingPathComponent(sdkCachePath(), kEditorFolder); }

// Editor "ed" in version "1.2" gives LRUCache/ed/1.2/AssetsCache below the library folder. With no
// editor loaded the result lies beside the library folder, not in it. Do not keep the path across
// an editor change.
std::string NSFileManager::assetsCachePath() {
    std::optional<LoadedEditorFolder> editor = AreaService<LoadedEditor>::get()->folder();
    if (!editor) return appendingPathComponent(documentsDirectory(), kAssetsPickerFolder);
    std::string path = appendingPathComponent(LRUCachePath(), safeComponent(editor->name));
    path = appendingPathComponent(path, safeComponent(editor->version));
    return appendingPathComponent(path, kAssetsCacheFolder);
}

std::string NSFileManager::filePatch(const std::string& fileName) {
    return appendingPathComponent(LRUCachePath(), fileName);
}

// An empty name leaves a trailing slash here, whereas filePatch() returns the bare folder.
std::string NSFileManager::assetPatch(const std::string& fileName) { return assetsCachePath() + "/" + fileName; }

bool NSFileManager::createCatcheIfNeeded() {
    std::string sdk = sdkCachePath();
    if (files().fileExists(sdk)) return true;
    return createFolder(sdk);
}

// The library folder comes first because createFolder() makes no parents. A path more than one
// level below it needs its own parents made beforehand.
bool NSFileManager::createFolderIfNeeded(const std::string& folderPath) {
    if (!createCatcheIfNeeded()) return false;
    if (files().fileExists(folderPath)) return true;
    return createFolder(folderPath);
}

bool NSFileManager::isValidItem(const std::string& path, std::int64_t size, const std::string& sha1Text) {
    return fileMatches(path, size, sha1Text);
}

bool NSFileManager::isValidItem(const std::string& path, const std::string& sha1Text) {
    return fileMatches(path, std::nullopt, sha1Text);
}

std::int64_t NSFileManager::folderSize(const std::string& folderPath) {
    std::int64_t total = 0;
    files().enumerate(folderPath, [&](const std::string&, const platform::FileAttributes& attributes) {
        // Adds the space allocated on disk, which can differ from the files' lengths; directories
        // themselves add nothing.
        if (attributes.type != platform::FileType::directory)
            total += static_cast<std::int64_t>(attributes.allocatedSize);
        return true;
    });
    return total;
}

bool NSFileManager::adoptUnzipItem(const std::string& archivePath, const std::string& destinationPath,
                                   const std::shared_ptr<platform::Progress>& progress,
                                   platform::FileError* error,
                                   std::optional<std::uint64_t> maxUnpackedBytes) const {
    return platform::ZipArchive::unzipItem(archivePath, destinationPath, progress, error, maxUnpackedBytes);
}

// Allows 100 times the archive size plus 64 MiB, up to 4 GiB: a 1 MiB archive may unpack to 164
// MiB, and an empty one to 64 MiB.
std::uint64_t NSFileManager::maxUnpackedBytes(std::uint64_t archiveBytes) {
    constexpr std::uint64_t kFloor = std::uint64_t{64} << 20;
    constexpr std::uint64_t kCeiling = std::uint64_t{4} << 30;
    // Returning early keeps the multiplication below from overflowing for huge sizes. Sizes just
    // under this limit still reach the ceiling through min.
    if (archiveBytes >= kCeiling / 100) return kCeiling;
    return std::min(kCeiling, archiveBytes * 100 + kFloor);
}

bool NSFileManager::adoptUnzipItem(const platform::URL& archive, const platform::URL& destination,
                                   const std::shared_ptr<platform::Progress>& progress,
                                   platform::FileError* error) const {
    // The archive is checked first, so it is the one reported when neither is a file URL. Nothing
    // is unpacked in that case, and error may be null.
    for (const auto* url : {&archive, &destination}) {
        if (url->isFileURL()) continue;
        if (error)
            *error = platform::FileError{platform::FileErrorCode::invalidArgument, 0, url->absoluteString(),
                                         "Not a file URL: " + url->absoluteString()};
        return false;
    }
    // Passes no size limit, so the path overload's declared default applies.
    return adoptUnzipItem(archive.path(), destination.path(), progress, error);
}

} // namespace kestrevane
