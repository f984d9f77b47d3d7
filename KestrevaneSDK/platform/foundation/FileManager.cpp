/*
 * Carries out file operations on paths through POSIX calls and turns errno values into FileError.
 * An atomic write has two steps: writeTemporaryFile fills and syncs a file beside the target, then
 * replaceItem renames it over the target and syncs the folder. Copying, removing and walking trees
 * recurse with lstat, so a symbolic link below the start is handled as a link and not entered. The
 * process-wide settings share one mutex, which is released before a hook runs, so a hook may
 * itself call the file manager.
 */
#include "KestrevaneSDK/platform/foundation/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "KestrevaneSDK/platform/device/AppInfo.h"

namespace kestrevane::platform {

namespace {

// The settings below are never destroyed: background work still running while the process
// exits may use files.
std::mutex& settingsMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
// Callers hold settingsMutex() while they use the reference; the same goes for the two hooks and
// the reported free space below.
std::optional<std::string>& cachesRoot() {
    static auto* path = new std::optional<std::string>;
    return *path;
}
using RenameHook = std::function<bool(const std::string&, const std::string&)>;
RenameHook& beforeRenameHook() {
    static auto* hook = new RenameHook;
    return *hook;
}
using RemoveHook = std::function<bool(const std::string&)>;
RemoveHook& beforeRemoveHook() {
    static auto* hook = new RemoveHook;
    return *hook;
}
// Free space as a stand-in disk reports it: nothing set means the file system is asked.
std::optional<std::optional<std::uint64_t>>& reportedFreeSpace() {
    // The outer optional says whether a value is set, the inner one is the answer given. Set with
    // an empty inner value, it reports the free space as unknown, just as a failed statvfs does.
    static auto* bytes = new std::optional<std::optional<std::uint64_t>>;
    return *bytes;
}

void setError(FileError* error, FileError value) {
    if (error) *error = std::move(value);
}
// The result is false in every case, so a caller can report and return in one statement. Code that
// must close something first saves errno and passes the saved value.
bool failWithErrno(FileError* error, int code, const std::string& what, const std::string& path) {
    setError(error, fileErrorFromErrno(code, what, path));
    return false;
}

// Both "/a" and "/a/" joined with "b" give "/a/b". An empty base gives "/b", an absolute path.
std::string join(const std::string& base, const std::string& name) {
    if (base.empty() || base.back() != '/') return base + "/" + name;
    return base + name;
}

// "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x". A trailing slash is not
// stripped first, so "/x/y/" gives "/x/y".
std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

FileAttributes attributesFromStat(const struct stat& st) {
    FileAttributes attributes;
    if (S_ISREG(st.st_mode)) attributes.type = FileType::regular;
    else if (S_ISDIR(st.st_mode)) attributes.type = FileType::directory;
    else if (S_ISLNK(st.st_mode)) attributes.type = FileType::symbolicLink;
    else attributes.type = FileType::other;
    attributes.size = static_cast<std::uint64_t>(st.st_size);
    // st_blocks counts units of 512 bytes, whatever the block size of the file system: 8 blocks
    // are 4096 bytes. A sparse file can therefore have an allocated size below its length.
    attributes.allocatedSize = static_cast<std::uint64_t>(st.st_blocks) * 512u;
    // Seconds since 1970 with a fraction. At present-day values a double resolves about a quarter
    // of a microsecond, so two times that differ by a few nanoseconds can compare equal.
    attributes.modificationDate =
        static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    attributes.permissions = st.st_mode & 0777;
    // An inode number is unique only within its file system, so it takes both numbers to tell
    // whether two paths are the same file.
    attributes.fileNumber = static_cast<std::uint64_t>(st.st_ino);
    attributes.systemNumber = static_cast<std::uint64_t>(st.st_dev);
    return attributes;
}

// Writes `errorOut` only when it answers nothing; a folder without entries gives an empty list
// instead.
std::optional<std::vector<std::string>> directoryNames(const std::string& path, int* errorOut) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        *errorOut = errno;
        return std::nullopt;
    }
    std::vector<std::string> names;
    // readdir answers null both at the end and on an error, and only the error sets errno.
    // Clearing it first lets the check after the loop tell the two apart.
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        *errorOut = readError;
        return std::nullopt;
    }
    // readdir gives no particular order; sorting by bytes makes listings, walks and copies
    // repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

// Walks below `root`; returns false when the walk was stopped (by `visit` or an error).
bool walk(const std::string& root, const std::string& relative,
          const std::function<bool(const std::string&, const FileAttributes&)>& visit) {
    int error = 0;
    auto names = directoryNames(relative.empty() ? root : join(root, relative), &error);
    if (!names) return false;
    for (const auto& name : *names) {
        std::string child = relative.empty() ? name : relative + "/" + name;
        struct stat st {};
        // An entry that vanished since the folder was listed fails here and ends the whole walk.
        if (::lstat(join(root, child).c_str(), &st) != 0) return false;
        FileAttributes attributes = attributesFromStat(st);
        // A folder is visited before its contents. With root "/r", the folder "a" is reported as
        // "a" and then its file "b" as "a/b". A link to a folder is visited but not entered, which
        // also keeps link cycles from looping.
        if (!visit(child, attributes)) return false;
        if (attributes.type == FileType::directory && !walk(root, child, visit)) return false;
    }
    return true;
}

// Repeats until every byte is out, since write may accept fewer. On false, errno still holds the
// cause, and callers read it before any other call.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    std::size_t written = 0;
    while (written < count) {
        ssize_t n = ::write(fd, bytes + written, count - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Flushes the folder's own entries, so that a rename made in it outlasts a power loss. Failures
// are ignored: by then the rename has already taken effect.
void syncDirectory(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool copyFile(const std::string& from, const std::string& to, mode_t mode, FileError* error) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return failWithErrno(error, errno, "Cannot open file", from);
    // O_EXCL makes the copy fail when anything, even a dangling link, is already at `to`, so
    // nothing is overwritten. The umask may narrow the mode.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
    if (out < 0) {
        int code = errno;
        ::close(in);
        return failWithErrno(error, code, "Cannot create file", to);
    }
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int code = errno;
            ::close(in);
            ::close(out);
            return failWithErrno(error, code, "Cannot read file", from);
        }
        if (n == 0) break;
        if (!writeAll(out, buffer, static_cast<std::size_t>(n))) {
            int code = errno;
            ::close(in);
            ::close(out);
            return failWithErrno(error, code, "Cannot write file", to);
        }
    }
    ::close(in);
    // Some file systems report a delayed write error only at close, so the copy counts as done
    // only after this succeeds.
    if (::close(out) != 0) return failWithErrno(error, errno, "Cannot write file", to);
    return true;
}

bool copyTree(const std::string& from, const std::string& to, FileError* error) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return failWithErrno(error, errno, "Cannot copy", from);
    if (S_ISLNK(st.st_mode)) {
        // For a link, st_size is the length of its text. readlink adds no terminating zero, so the
        // string is cut to the count it answers. The text is copied unchanged, which means a
        // relative link then resolves from its new folder.
        std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
        ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
        if (n < 0) return failWithErrno(error, errno, "Cannot read link", from);
        target.resize(static_cast<std::size_t>(n));
        if (::symlink(target.c_str(), to.c_str()) != 0)
            return failWithErrno(error, errno, "Cannot create link", to);
        return true;
    }
    if (S_ISDIR(st.st_mode)) {
        // The folder has to exist before its entries are copied into it. An existing one is an
        // error, so trees are not merged.
        if (::mkdir(to.c_str(), st.st_mode & 0777) != 0)
            return failWithErrno(error, errno, "Cannot create folder", to);
        int code = 0;
        auto names = directoryNames(from, &code);
        if (!names) return failWithErrno(error, code, "Cannot read folder", from);
        for (const auto& name : *names)
            if (!copyTree(join(from, name), join(to, name), error)) return false;
        return true;
    }
    if (S_ISREG(st.st_mode)) return copyFile(from, to, st.st_mode, error);
    // Pipes, sockets and devices are refused, because reading one could block or have no end.
    setError(error, FileError{FileErrorCode::invalidArgument, 0, from,
                              "Cannot copy a special file (" + from + ")"});
    return false;
}

// Removes `path` and everything below it. Another thread may add or remove entries of the
// folder meanwhile (a file being written beside it): an entry that is already gone counts as
// removed, and a folder that gained an entry is emptied again, a few times at most.
bool removeTree(const std::string& path, FileError* error, bool isChild = false) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        // Only a child may be missing without an error. For the path the caller named, ENOENT is
        // reported.
        if (isChild && errno == ENOENT) return true;
        return failWithErrno(error, errno, "Cannot remove", path);
    }
    if (S_ISDIR(st.st_mode)) {
        for (int attempt = 0;; ++attempt) {
            int code = 0;
            auto names = directoryNames(path, &code);
            if (!names) {
                if (isChild && code == ENOENT) return true;
                return failWithErrno(error, code, "Cannot read folder", path);
            }
            for (const auto& name : *names)
                if (!removeTree(join(path, name), error, true)) return false;
            if (::rmdir(path.c_str()) == 0) return true;
            code = errno;
            if (isChild && code == ENOENT) return true;
            // POSIX lets rmdir report a folder with entries by either code. Attempts run from 0 to
            // 3, so the folder is listed and emptied at most four times before the failure is
            // reported; any other code ends the loop at once.
            if ((code != ENOTEMPTY && code != EEXIST) || attempt == 3) return failWithErrno(error, code, "Cannot remove", path);
        }
    }
    if (::unlink(path.c_str()) != 0) {
        if (isChild && errno == ENOENT) return true;
        return failWithErrno(error, errno, "Cannot remove", path);
    }
    return true;
}

// A relative value is ignored, because its meaning would change with the working directory. With
// the variable unset, "/home/u" and ".cache" give "/home/u/.cache".
std::string environmentFolder(const char* variable, const char* fallbackBelowHome) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    return join(FileManager::homeDirectory(), fallbackBelowHome);
}

} // namespace

FileManager& FileManager::defaultManager() {
    static FileManager* const manager = new FileManager; // never destroyed: queues use it while the host exits
    return *manager;
}

// Tries HOME, then the user's entry in the password database, then "/tmp", and accepts only
// absolute paths. The entry's strings lie in the local buffer, so the folder has to be copied into
// the returned string before the function ends.
std::string FileManager::homeDirectory() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return "/tmp";
}

std::string FileManager::cachesDirectory() {
    std::string path;
    {
        std::lock_guard lock(settingsMutex());
        if (cachesRoot()) path = *cachesRoot();
    }
    // An empty root counts as unset. A root that is set is used as it stands, without the app's
    // folder name: "/c" stays "/c", whereas XDG_CACHE_HOME "/c" gets the name appended.
    if (path.empty())
        path = join(environmentFolder("XDG_CACHE_HOME", ".cache"), AppInfo::current().folderName());
    struct stat st {};
    // Creates the folder on first use. A failure is not reported here; the path is returned all
    // the same, and the caller's first use of it fails instead.
    if (::stat(path.c_str(), &st) != 0) defaultManager().createDirectory(path, true);
    return path;
}

std::vector<std::string> FileManager::cachesDirectories() { return {cachesDirectory()}; }

void FileManager::setCachesRoot(std::optional<std::string> path) {
    std::lock_guard lock(settingsMutex());
    cachesRoot() = std::move(path);
}

// Unlike cachesDirectory, this only builds the path and does not create the folder.
std::string FileManager::applicationSupportDirectory() {
    return join(environmentFolder("XDG_CONFIG_HOME", ".config"), AppInfo::current().folderName());
}

std::string FileManager::temporaryDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && tmp[0] == '/') return tmp;
    return "/tmp";
}

bool FileManager::fileExists(const std::string& path) const {
    struct stat st {};
    // lstat looks at the link itself, so a dangling link exists. moveItem and copyItem rely on
    // this to refuse a target occupied by one.
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool FileManager::fileExists(const std::string& path, bool* isDirectory) const {
    bool exists = fileExists(path);
    if (isDirectory) {
        // stat follows links here, so a link to a folder counts as a folder, while a dangling link
        // exists but is none.
        struct stat st {};
        *isDirectory = exists && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return exists;
}

bool FileManager::isDirectory(const std::string& path) const {
    bool directory = false;
    return fileExists(path, &directory) && directory;
}

Result<std::vector<std::string>, FileError> FileManager::contentsOfDirectory(
    const std::string& path) const {
    int code = 0;
    auto names = directoryNames(path, &code);
    if (!names) return Result<std::vector<std::string>, FileError>::failure(
        fileErrorFromErrno(code, "Cannot read folder", path));
    return Result<std::vector<std::string>, FileError>::success(std::move(*names));
}

Result<std::vector<std::string>, FileError> FileManager::subpathsOfDirectory(
    const std::string& path) const {
    using R = Result<std::vector<std::string>, FileError>;
    int code = 0;
    // walk answers only true or false, so the top folder is listed once beforehand to obtain the
    // error code.
    if (!directoryNames(path, &code)) return R::failure(fileErrorFromErrno(code, "Cannot read folder", path));
    std::vector<std::string> paths;
    walk(path, "", [&](const std::string& relative, const FileAttributes&) {
        paths.push_back(relative);
        return true;
    });
    return R::success(std::move(paths));
}

bool FileManager::enumerate(
    const std::string& path,
    const std::function<bool(const std::string&, const FileAttributes&)>& visit) const {
    int code = 0;
    if (!directoryNames(path, &code)) return false;
    // The result of walk is dropped: true means that the top folder could be read, also when
    // `visit` stopped early.
    walk(path, "", visit);
    return true;
}

Result<FileAttributes, FileError> FileManager::attributesOfItem(const std::string& path) const {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return Result<FileAttributes, FileError>::failure(
            fileErrorFromErrno(errno, "Cannot read attributes", path));
    return Result<FileAttributes, FileError>::success(attributesFromStat(st));
}

// Does not add up a tree: for a folder this is the space of the folder entry alone.
std::optional<std::uint64_t> FileManager::allocatedSize(const std::string& path) const {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_blocks) * 512u;
}

std::optional<std::uint64_t> FileManager::freeDiskSpace(const std::string& path) const {
    {
        std::lock_guard lock(settingsMutex());
        if (reportedFreeSpace()) return *reportedFreeSpace();
    }
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
    // f_bavail leaves out blocks reserved for privileged users and is counted in units of
    // f_frsize: 1000 blocks of 4096 bytes are 4,096,000 bytes.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

Result<Data, FileError> FileManager::contents(const std::string& path) const {
    using R = Result<Data, FileError>;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return R::failure(fileErrorFromErrno(errno, "Cannot open file", path));
    struct stat st {};
    // Opening a folder for reading succeeds, so it is refused here. `st` starts zeroed, so when
    // fstat fails the folder test is false and errno is used.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        int code = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return R::failure(fileErrorFromErrno(code, "Cannot read file", path));
    }
    // Straight into the result, sized by the file; a file that grows meanwhile is read on.
    Data data(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        // The spare byte lets an unchanged file finish without growing the buffer: 10 bytes go
        // into a buffer of 11, and the next read, with one byte free, answers 0. It also keeps the
        // size above zero, so doubling works for a file that reports length 0.
        if (filled == data.size()) data.resize(data.size() * 2);
        ssize_t n = ::read(fd, data.data() + filled, data.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int code = errno;
            ::close(fd);
            return R::failure(fileErrorFromErrno(code, "Cannot read file", path));
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    data.resize(filled);
    return R::success(std::move(data));
}

bool FileManager::createDirectory(const std::string& path, bool withIntermediateDirectories,
                                  FileError* error) const {
    if (path.empty()) return failWithErrno(error, EINVAL, "Cannot create folder", path);
    // In this mode an existing folder is an error (EEXIST), whereas the loop below accepts it.
    if (!withIntermediateDirectories) {
        if (::mkdir(path.c_str(), 0755) != 0)
            return failWithErrno(error, errno, "Cannot create folder", path);
        return true;
    }
    // Create each missing prefix in turn; an existing folder (or link to one) is fine.
    std::size_t position = 0;
    while (position != std::string::npos) {
        // For "/a/b" the prefixes are "/a" and then, with no slash left, the whole path, which
        // ends the loop. Searching from position + 1 steps over the leading slash.
        position = path.find('/', position + 1);
        std::string prefix = path.substr(0, position);
        if (prefix.empty() || prefix == "/") continue;
        if (::mkdir(prefix.c_str(), 0755) != 0) {
            int code = errno;
            struct stat st {};
            // Making the folder first and looking afterwards also copes with another thread
            // creating the same folder in between. If something other than a folder holds the
            // name, the error becomes ENOTDIR.
            if (code == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
            if (code == EEXIST) code = ENOTDIR;
            return failWithErrno(error, code, "Cannot create folder", prefix);
        }
    }
    return true;
}

bool FileManager::removeItem(const std::string& path, FileError* error) const {
    if (path.empty()) return failWithErrno(error, EINVAL, "Cannot remove", path);
    RemoveHook hook;
    {
        std::lock_guard lock(settingsMutex());
        // The hook is copied under the lock and called after it, since a hook that used these
        // settings would otherwise deadlock on the mutex.
        hook = beforeRemoveHook();
    }
    if (hook && !hook(path)) return failWithErrno(error, EPERM, "Cannot remove", path);
    return removeTree(path, error);
}

bool FileManager::moveItem(const std::string& from, const std::string& to, FileError* error) const {
    if (!fileExists(from)) return failWithErrno(error, ENOENT, "Cannot move", from);
    // rename would replace an existing file without a word, so an occupied target is refused
    // first.
    if (fileExists(to)) return failWithErrno(error, EEXIST, "Cannot move", to);
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno != EXDEV) return failWithErrno(error, errno, "Cannot move", from);
    // Another file system: copy, then remove the original.
    if (!copyTree(from, to, error)) {
        // A failed copy can leave part of a tree at `to`. It is removed with a null error, so the
        // caller still sees why the copy failed.
        if (fileExists(to)) removeTree(to, nullptr);
        return false;
    }
    // False here means that the copy at `to` is complete but the original could not be fully
    // removed.
    return removeTree(from, error);
}

bool FileManager::copyItem(const std::string& from, const std::string& to, FileError* error) const {
    if (!fileExists(from)) return failWithErrno(error, ENOENT, "Cannot copy", from);
    if (fileExists(to)) return failWithErrno(error, EEXIST, "Cannot copy", to);
    return copyTree(from, to, error);
}

bool FileManager::writeData(const Data& data, const std::string& path, bool atomically,
                            FileError* error) const {
    if (path.empty()) return failWithErrno(error, EINVAL, "Cannot write file", path);
    if (!atomically) {
        // Truncates the file in place, so a reader can see it empty or half written, and a failure
        // loses the old contents.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return failWithErrno(error, errno, "Cannot write file", path);
        bool written = writeAll(fd, data.data(), data.size());
        // Taken before close can change it; it has meaning only when `written` is false.
        int code = errno;
        if (::close(fd) != 0 && written) {
            written = false;
            code = errno;
        }
        return written || failWithErrno(error, code, "Cannot write file", path);
    }

    auto temporary = writeTemporaryFile(data, path, error);
    return temporary && replaceItem(path, *temporary, error);
}

std::optional<std::string> FileManager::writeTemporaryFile(const Data& data, const std::string& path,
                                                           FileError* error) const {
    if (path.empty()) {
        failWithErrno(error, EINVAL, "Cannot write file", path);
        return std::nullopt;
    }
    struct stat existing {};
    // Found out before any data is written, rather than at the rename. stat follows links, so a
    // link to a folder is refused too.
    if (::stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        failWithErrno(error, EISDIR, "Cannot write file", path);
        return std::nullopt;
    }
    // The file lies beside its target because rename works only within one file system. For
    // "/d/a.txt" the template is "/d/.a.txt.tmp-XXXXXX", and mkstemp replaces the six X's in this
    // string with a unique ending. It creates the file for the owner alone, hence the change to
    // 0644 after it.
    std::string temporary = join(parentOf(path), "." + lastComponent(path) + ".tmp-XXXXXX");
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        failWithErrno(error, errno, "Cannot write file", path);
        return std::nullopt;
    }
    ::fchmod(fd, 0644);
    // The data has to reach the disk before the rename; otherwise a crash could leave the target's
    // name on an empty or partial file.
    if (!writeAll(fd, data.data(), data.size()) || ::fsync(fd) != 0) {
        int code = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        failWithErrno(error, code, "Cannot write file", path);
        return std::nullopt;
    }
    if (::close(fd) != 0) {
        int code = errno;
        ::unlink(temporary.c_str());
        failWithErrno(error, code, "Cannot write file", path);
        return std::nullopt;
    }
    RenameHook hook;
    {
        std::lock_guard lock(settingsMutex());
        hook = beforeRenameHook();
    }
    // A hook that answers false leaves the finished temporary file on disk, as an interruption at
    // this point would.
    if (hook && !hook(temporary, path)) {
        setError(error, FileError{FileErrorCode::io, 0, path,
                                  "Write interrupted before the rename (" + path + ")"});
        return std::nullopt;
    }
    // The caller now has to dispose of the file, through replaceItem or removeItem.
    return temporary;
}

bool FileManager::replaceItem(const std::string& path, const std::string& temporaryPath, FileError* error) const {
    // Readers see either the old file or the whole new one. The temporary file is used up either
    // way: renamed on success, unlinked on failure. A link at `path` is itself replaced, not the
    // file it points to.
    if (::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(temporaryPath.c_str());
        return failWithErrno(error, code, "Cannot write file", path);
    }
    syncDirectory(parentOf(path));
    return true;
}

void FileManager::setBeforeRenameHook(BeforeRenameHook hook) {
    // A write that has already copied the earlier hook still calls that one.
    std::lock_guard lock(settingsMutex());
    beforeRenameHook() = std::move(hook);
}

void FileManager::setBeforeRemoveHook(BeforeRemoveHook hook) {
    std::lock_guard lock(settingsMutex());
    beforeRemoveHook() = std::move(hook);
}

void FileManager::setReportedFreeSpace(std::optional<std::optional<std::uint64_t>> bytes) {
    std::lock_guard lock(settingsMutex());
    // An empty outer value returns freeDiskSpace to asking the file system.
    reportedFreeSpace() = bytes;
}

} // namespace kestrevane::platform
