#pragma once
// File-system operations and the application's well-known folders.
//
// Contract:
// - Paths are absolute file-system texts. Nothing throws: actions return false and fill the
//   optional `error`; queries return a failed Result.
// - Symbolic links are never followed when removing, enumerating or reading attributes; they
//   are followed when reading or writing file contents, like the platform.
// - A FileManager holds no state: every instance (and `defaultManager()`) behaves the same and
//   may be used from any thread. The caches root is process-wide.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/FileError.h"
#include "KestrevaneSDK/platform/foundation/Result.h"

namespace kestrevane::platform {

enum class FileType { regular, directory, symbolicLink, other };

struct FileAttributes {
    FileType type = FileType::regular;
    /// Length in bytes (of the link itself for a symbolic link).
    std::uint64_t size = 0;
    /// Bytes of disk the item occupies (whole file-system blocks).
    std::uint64_t allocatedSize = 0;
    /// Seconds since 1970.
    double modificationDate = 0;
    /// Permission bits (0777 mask).
    unsigned permissions = 0;
    /// The item's number within its file system (its inode) and the file system's number:
    /// together they tell one item from another, also one that replaced it under its path.
    std::uint64_t fileNumber = 0;
    std::uint64_t systemNumber = 0;

    friend bool operator==(const FileAttributes&, const FileAttributes&) = default;
};

class FileManager {
public:
    static FileManager& defaultManager();

    // ---- well-known folders ---------------------------------------------------------------
    /// The user's caches folder of this application: the caches root the host set, otherwise
    /// $XDG_CACHE_HOME (or ~/.cache) plus the application's folder name (AppInfo). The folder
    /// exists when this returns (it is created when missing; a creation failure is ignored and
    /// shows up in the first operation inside it).
    static std::string cachesDirectory();
    /// Every caches folder of the user domain, first one first (never empty).
    static std::vector<std::string> cachesDirectories();
    /// Makes `path` (an absolute folder path) the application's caches folder from now on:
    /// `cachesDirectory()` returns it as it is. nullopt returns to the default above.
    static void setCachesRoot(std::optional<std::string> path);
    /// The user's home folder ($HOME, else the password database).
    static std::string homeDirectory();
    /// The application's configuration folder: $XDG_CONFIG_HOME (or ~/.config) plus the
    /// application's folder name. Not created.
    static std::string applicationSupportDirectory();
    /// $TMPDIR, else "/tmp".
    static std::string temporaryDirectory();

    // ---- queries --------------------------------------------------------------------------
    /// True when something (a file, folder or link, even a dangling one) is at `path`.
    bool fileExists(const std::string& path) const;
    /// Like fileExists; `isDirectory` tells whether it is a folder (links are followed for this).
    bool fileExists(const std::string& path, bool* isDirectory) const;
    bool isDirectory(const std::string& path) const;
    /// Names (not paths) of the items directly inside a folder, sorted.
    Result<std::vector<std::string>, FileError> contentsOfDirectory(const std::string& path) const;
    /// Relative paths of every item below a folder (depth first, parents before children,
    /// siblings sorted); links are listed but not entered. Fails when the folder cannot be read;
    /// an unreadable subfolder ends the walk with what was gathered (see `enumerate`).
    Result<std::vector<std::string>, FileError> subpathsOfDirectory(const std::string& path) const;
    /// Calls `visit(relativePath, attributes)` for every item below `path` in the order of
    /// `subpathsOfDirectory`; `visit` returns false to stop. Returns false when the folder cannot
    /// be opened; an error below it ends the walk quietly (true is still returned).
    bool enumerate(const std::string& path,
                   const std::function<bool(const std::string&, const FileAttributes&)>& visit) const;
    /// Attributes of the item itself (a link is not followed).
    Result<FileAttributes, FileError> attributesOfItem(const std::string& path) const;
    /// Disk bytes the item occupies; nullopt when it cannot be read.
    std::optional<std::uint64_t> allocatedSize(const std::string& path) const;
    /// Bytes available to the user on the file system holding `path`; nullopt on failure.
    std::optional<std::uint64_t> freeDiskSpace(const std::string& path) const;
    /// The whole contents of a file.
    Result<Data, FileError> contents(const std::string& path) const;

    // ---- actions --------------------------------------------------------------------------
    /// Creates a folder (mode 0755). Without intermediates the parent must exist already, and
    /// an existing item at `path` is an error (alreadyExists). With intermediates, missing
    /// parents are created and an existing folder at `path` counts as success.
    bool createDirectory(const std::string& path, bool withIntermediateDirectories,
                         FileError* error = nullptr) const;
    /// Removes a file, a link (not its target) or a folder with everything below it.
    /// Nothing at `path` is an error (notFound).
    bool removeItem(const std::string& path, FileError* error = nullptr) const;
    /// Moves an item; fails when something is at `to` already. Works across file systems.
    bool moveItem(const std::string& from, const std::string& to, FileError* error = nullptr) const;
    /// Copies a file, a link or a folder tree; fails when something is at `to` already.
    bool copyItem(const std::string& from, const std::string& to, FileError* error = nullptr) const;
    /// Writes `data` to `path`. Atomically: into a temporary file beside it, flushed to disk,
    /// then renamed over `path`, so readers see the old or the new contents, never a torn
    /// file; a failure leaves the old file as it was.
    bool writeData(const Data& data, const std::string& path, bool atomically = true,
                   FileError* error = nullptr) const;
    /// The atomic write in two steps, for a writer that decides only once its data is on disk
    /// whether it replaces the file. `writeTemporaryFile` writes `data` into a new temporary
    /// file in `path`'s folder, flushed to disk, and answers its path (nothing on a failure,
    /// which leaves no file behind). `replaceItem` renames that file over `path`, so readers see
    /// the old or the new contents, and flushes the folder; a failure removes the temporary file
    /// and leaves `path` as it was. A temporary file not used is removed with `removeItem`.
    std::optional<std::string> writeTemporaryFile(const Data& data, const std::string& path,
                                                  FileError* error = nullptr) const;
    bool replaceItem(const std::string& path, const std::string& temporaryPath, FileError* error = nullptr) const;

private:
    friend struct FileManagerTestAccess;
    /// Called by every atomic write after the temporary file is written and flushed, just
    /// before it is renamed over the destination (at the end of `writeTemporaryFile`). Returning
    /// false stands for a crash at that moment: the write reports failure, the temporary file
    /// stays, the destination is untouched.
    using BeforeRenameHook = std::function<bool(const std::string& temporaryPath,
                                                const std::string& destinationPath)>;
    static void setBeforeRenameHook(BeforeRenameHook hook);
    /// Called by `removeItem` before it removes anything. Returning false stands for a
    /// removal the file system refuses (permission denied): nothing is removed.
    using BeforeRemoveHook = std::function<bool(const std::string& path)>;
    static void setBeforeRemoveHook(BeforeRemoveHook hook);
    /// Makes `freeDiskSpace` answer `bytes` for every path (an inner nullopt: the free space
    /// cannot be read); nullopt asks the file system again.
    static void setReportedFreeSpace(std::optional<std::optional<std::uint64_t>> bytes);
};

} // namespace kestrevane::platform
