/*
 * Unpacks a ZIP archive in two passes over its entries. The first pass turns each stored name into
 * a list of path components, rejects names and types that could lead outside the destination, and
 * adds up the sizes; the second creates the folders and files from that checked list. Folders are
 * entered one component at a time relative to an open descriptor, so no multi-part path from the
 * archive reaches the system. Small owner classes close the libzip handle and the descriptors on
 * every return, and the first failure fills the FileError and ends the call with false.
 */
#include "KestrevaneSDK/platform/foundation/ZipArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace kestrevane::platform {

namespace {

// Size of the one read buffer that all entries share. It is also the amount of work between two
// cancellation checks, and it is small enough to fit the uInt length that zlib's crc32 takes.
constexpr std::size_t kBlockSize = 64 * 1024;

// What the first pass learned about one entry, kept so that the second pass works from exactly
// what was checked. The size and CRC stay empty when libzip does not mark them as valid, which is
// different from a recorded zero.
struct Entry {
    zip_uint64_t index = 0;
    std::string name;                     // as stored, for messages
    std::vector<std::string> components;  // the safe relative path
    bool isDirectory = false;
    std::optional<zip_uint64_t> size;
    std::optional<zip_uint32_t> crc;
};

// Returns false so that callers can report and leave in one statement. A null `error` means the
// caller wants only the result.
bool fail(FileError* error, FileErrorCode code, const std::string& path, const std::string& message) {
    if (error) *error = FileError{code, 0, path, message};
    return false;
}

// The errno value is an argument, so a caller can save it and branch on it before another call
// overwrites it, as openFolder and extractFile do.
bool failErrno(FileError* error, int code, const std::string& what, const std::string& path) {
    if (error) *error = fileErrorFromErrno(code, what, path);
    return false;
}

// A failed zip_open leaves only a number and no handle to ask for text, so a temporary zip_error_t
// is built from it. The text is copied into the string before zip_error_fini releases its storage.
std::string libzipMessage(int code) {
    zip_error_t zipError;
    zip_error_init_with_code(&zipError, code);
    std::string message = zip_error_strerror(&zipError);
    zip_error_fini(&zipError);
    return message;
}

class Archive {
public:
    explicit Archive(zip_t* archive) : archive_(archive) {}
    ~Archive() {
        // zip_discard frees the handle without trying to write changes back, which suits an
        // archive opened for reading. The handle is null when zip_open failed.
        if (archive_) zip_discard(archive_);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    zip_t* get() const { return archive_; }

private:
    zip_t* archive_;
};

// Owns one file descriptor, with -1 meaning none. It can be moved but not copied, so two objects
// do not close the same number.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        // Without this test a self-move would close the descriptor and then keep its stale number.
        if (this != &other) {
            reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    // Hands the descriptor to the caller, who must close it; the destructor then has nothing to
    // do.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Checks one entry and turns its name into safe path components. False fills `error`.
bool describeEntry(zip_t* archive, zip_uint64_t index, Entry& entry, FileError* error) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // libzip sets a bit in `valid` for each field it could fill. The name is required here, while
    // size and CRC are taken over only when their bits are set.
    if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) || !stat.name)
        return fail(error, FileErrorCode::corruptArchive, "",
                    "Unreadable archive entry #" + std::to_string(index));
    entry.index = index;
    entry.name = stat.name;
    if (stat.valid & ZIP_STAT_SIZE) entry.size = stat.size;
    if (stat.valid & ZIP_STAT_CRC) entry.crc = stat.crc;

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    bool unixDirectory = false;
    // For entries made on Unix the upper 16 bits of the attributes hold the file mode. For example
    // 0xA1FF0000 shifted by 16 is octal 0120777, whose type bits are S_IFLNK, so the entry is
    // refused. Entries from other systems skip this block and are classified by name alone.
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX) {
        mode_t type = static_cast<mode_t>(attributes >> 16) & S_IFMT;
        if (type == S_IFLNK)
            return fail(error, FileErrorCode::unsafeEntry, entry.name,
                        "Archive entry is a symbolic link: " + entry.name);
        // A type of 0 means that the mode carries no file type; such an entry is accepted and its
        // name decides whether it is a folder.
        if (type != 0 && type != S_IFREG && type != S_IFDIR)
            return fail(error, FileErrorCode::unsafeEntry, entry.name,
                        "Archive entry is a special file: " + entry.name);
        unixDirectory = type == S_IFDIR;
    }

    // The checks run on a copy with backslashes turned into slashes, so that "..\x" is split and
    // refused just like "../x". The stored spelling stays in entry.name for messages.
    std::string name = entry.name;
    for (auto& c : name)
        if (c == '\\') c = '/';
    if (name.empty())
        return fail(error, FileErrorCode::unsafeEntry, entry.name, "Archive entry without a name");
    // A drive prefix such as "C:" counts as absolute too. The cast is needed because isalpha is
    // undefined for negative char values.
    if (name.front() == '/' ||
        (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))))
        return fail(error, FileErrorCode::unsafeEntry, entry.name,
                    "Archive entry has an absolute path: " + entry.name);
    entry.isDirectory = name.back() == '/' || unixDirectory;
    std::size_t start = 0;
    // Splits at slashes and drops empty and "." parts: "a//./b/" gives "a" and "b". The bound is
    // inclusive because after a trailing slash start equals the size, where substr still yields an
    // empty string. Only a part that is exactly ".." is refused, so a name like "..a" passes.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        std::string component = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (component == "..")
            return fail(error, FileErrorCode::unsafeEntry, entry.name,
                        "Archive entry leaves the destination folder: " + entry.name);
        if (!component.empty() && component != ".") entry.components.push_back(component);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // A file such as "." has no component left to name it, and later code takes the last component
    // without looking. A folder entry such as "./" may be empty here; it then stands for the
    // destination itself.
    if (entry.components.empty() && !entry.isDirectory)
        return fail(error, FileErrorCode::unsafeEntry, entry.name,
                    "Archive entry without a file name: " + entry.name);
    return true;
}

// Opens (creating when missing) the folder `components[0..count)` below `root`, never
// following a link. Returns the folder's descriptor, or -1 with `error` filled.
int openFolder(int root, const std::vector<std::string>& components, std::size_t count,
               const std::string& entryName, FileError* error) {
    // Works on a duplicate so that the caller's root stays open when the first step closes its
    // parent. With a count of 0 the duplicate itself is returned.
    Descriptor current(::dup(root));
    if (current.get() < 0) {
        failErrno(error, errno, "Cannot open the destination folder", entryName);
        return -1;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& component = components[i];
        // An existing name is accepted, since an earlier entry may have created the folder; the
        // open below finds out whether it really is one.
        if (::mkdirat(current.get(), component.c_str(), 0755) != 0 && errno != EEXIST) {
            failErrno(error, errno, "Cannot create folder for archive entry", entryName);
            return -1;
        }
        // O_NOFOLLOW refuses a link in this component and O_DIRECTORY refuses a plain file.
        // Because the lookup starts at the parent's descriptor, a single name is resolved per
        // step.
        int next = ::openat(current.get(), component.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            int code = errno;
            if (code == ELOOP || code == ENOTDIR)
                fail(error, FileErrorCode::unsafeEntry, entryName,
                     "Archive entry goes through something that is not a folder: " + entryName);
            else
                failErrno(error, code, "Cannot open folder for archive entry", entryName);
            return -1;
        }
        // The move assignment closes the parent, so one descriptor is held however deep the path
        // is.
        current = Descriptor(next);
    }
    return current.release();
}

// Loops because write may accept only part of the data, and repeats a call that a signal
// interrupted. After false, errno still belongs to the failed write and the caller reports it.
bool writeAll(int fd, const char* bytes, std::size_t count) {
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

// Creates the file in the open `folder`, streams the entry through `buffer` and compares size and
// CRC at the end. The data is therefore on disk before it is verified, which is why each failure
// after creation has to remove the file.
bool extractFile(zip_t* archive, const Entry& entry, int folder, const std::shared_ptr<Progress>& progress,
                 std::vector<char>& buffer, FileError* error) {
    const std::string& leaf = entry.components.back();
    // O_EXCL makes an existing name fail instead of being overwritten, so the removal at the end
    // concerns a file that this call created.
    Descriptor out(::openat(folder, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.get() < 0) {
        int code = errno;
        if (code == ELOOP)
            return fail(error, FileErrorCode::unsafeEntry, entry.name,
                        "Archive entry would replace a link: " + entry.name);
        return failErrno(error, code, "Cannot create file for archive entry", entry.name);
    }

    // The lambda funnels every read, write and check failure into one flag, leaving a single
    // cleanup path below. Inside the loop failures break instead of returning, so that zip_fclose
    // is reached.
    bool ok = [&] {
        zip_file_t* file = zip_fopen_index(archive, entry.index, 0);
        if (!file)
            return fail(error, FileErrorCode::corruptArchive, entry.name,
                        "Cannot read archive entry " + entry.name + ": " + zip_strerror(archive));
        uLong crc = crc32(0L, Z_NULL, 0);
        zip_uint64_t total = 0;
        bool good = true;
        for (;;) {
            if (progress && progress->isCancelled()) {
                good = fail(error, FileErrorCode::cancelled, entry.name, "Unpacking was cancelled");
                break;
            }
            zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
            // libzip can detect a wrong checksum itself while reading; that case is kept apart
            // from other damage so that it gets the same error code as the comparison further
            // down.
            if (n < 0) {
                zip_error_t* zipError = zip_file_get_error(file);
                bool crcError = zip_error_code_zip(zipError) == ZIP_ER_CRC;
                good = fail(error, crcError ? FileErrorCode::crcMismatch : FileErrorCode::corruptArchive,
                            entry.name,
                            (crcError ? "CRC-32 mismatch in archive entry " : "Damaged archive entry ") +
                                entry.name + ": " + zip_error_strerror(zipError));
                break;
            }
            if (n == 0) break;
            total += static_cast<zip_uint64_t>(n);
            // Tested before the block is written: with a recorded size of 100 and a first read of
            // 150 bytes, nothing goes to disk.
            if (entry.size && total > *entry.size) {
                good = fail(error, FileErrorCode::corruptArchive, entry.name,
                            "Archive entry is longer than its recorded size: " + entry.name);
                break;
            }
            crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(n));
            if (!writeAll(out.get(), buffer.data(), static_cast<std::size_t>(n))) {
                good = failErrno(error, errno, "Cannot write archive entry", entry.name);
                break;
            }
            if (progress) progress->advance(n);
        }
        zip_fclose(file);
        if (!good) return false;
        if (entry.size && total != *entry.size)
            return fail(error, FileErrorCode::corruptArchive, entry.name,
                        "Archive entry is shorter than its recorded size: " + entry.name);
        // Without a recorded checksum the data cannot be verified, so the entry is refused even
        // though it was read in full.
        if (!entry.crc)
            return fail(error, FileErrorCode::corruptArchive, entry.name,
                        "Archive entry has no CRC-32: " + entry.name);
        if (static_cast<zip_uint32_t>(crc) != *entry.crc)
            return fail(error, FileErrorCode::crcMismatch, entry.name,
                        "CRC-32 mismatch in archive entry " + entry.name);
        return true;
    }();
    // Closing can report a delayed write error, so its result counts. release comes first, so the
    // descriptor is not closed a second time whatever close returns.
    if (ok && ::close(out.release()) != 0) ok = failErrno(error, errno, "Cannot write archive entry", entry.name);
    if (!ok) {
        out.reset();
        ::unlinkat(folder, leaf.c_str(), 0);
    }
    return ok;
}

// Adds without overflow for a non-negative `a`. Sizes come from the archive and may exceed the
// signed range: with `a` at 5 below the maximum and `b` at 10, the result is the maximum.
std::int64_t saturatingAdd(std::int64_t a, zip_uint64_t b) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    if (b > static_cast<zip_uint64_t>(max - a)) return max;
    return a + static_cast<std::int64_t>(b);
}

} // namespace

bool ZipArchive::unzipItem(const std::string& archivePath, const std::string& destinationPath,
                           const std::shared_ptr<Progress>& progress, FileError* error,
                           std::optional<std::uint64_t> maxUnpackedBytes) {
    if (progress && progress->isCancelled())
        return fail(error, FileErrorCode::cancelled, archivePath, "Unpacking was cancelled");

    int openError = 0;
    Archive archive(zip_open(archivePath.c_str(), ZIP_RDONLY, &openError));
    if (!archive.get()) {
        // Tells a missing file and a failed open or read from content that libzip cannot accept as
        // an archive, which is the remaining case.
        FileErrorCode code = openError == ZIP_ER_NOENT ? FileErrorCode::notFound
                             : openError == ZIP_ER_OPEN || openError == ZIP_ER_READ
                                 ? FileErrorCode::io
                                 : FileErrorCode::corruptArchive;
        return fail(error, code, archivePath,
                    "Cannot open archive " + archivePath + ": " + libzipMessage(openError));
    }

    // Check every entry before writing anything.
    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) return fail(error, FileErrorCode::corruptArchive, archivePath, "Unreadable archive");
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    // Progress units are bytes plus one per entry, while the limit counts bytes alone. Files of 10
    // and 20 bytes and one folder give 33 units and 30 bytes.
    std::int64_t totalUnits = 0;
    std::int64_t unpackedBytes = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        Entry entry;
        if (!describeEntry(archive.get(), static_cast<zip_uint64_t>(i), entry, error)) return false;
        if (!entry.isDirectory) {
            totalUnits = saturatingAdd(totalUnits, entry.size.value_or(0));
            unpackedBytes = saturatingAdd(unpackedBytes, entry.size.value_or(0));
            // Tested after each addition, so the scan ends at the entry that crosses the limit. A
            // sum equal to the limit is accepted.
            if (maxUnpackedBytes && static_cast<std::uint64_t>(unpackedBytes) > *maxUnpackedBytes)
                return fail(error, FileErrorCode::tooLarge, archivePath,
                            "Archive unpacks to more than " + std::to_string(*maxUnpackedBytes) + " bytes: " +
                                archivePath);
        }
        totalUnits = saturatingAdd(totalUnits, 1);
        entries.push_back(std::move(entry));
    }
    // An archive without entries still needs a non-zero total, so that progress can finish as 1 of
    // 1.
    if (totalUnits == 0) totalUnits = 1;
    if (progress) {
        progress->setCompletedUnitCount(0);
        progress->setTotalUnitCount(totalUnits);
    }

    Descriptor destination(::open(destinationPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (destination.get() < 0) return failErrno(error, errno, "Cannot open the destination folder", destinationPath);

    std::vector<char> buffer(kBlockSize);
    for (const Entry& entry : entries) {
        if (progress && progress->isCancelled())
            return fail(error, FileErrorCode::cancelled, entry.name, "Unpacking was cancelled");
        // For "a/b/c.txt" two folders are opened and "c.txt" is left to extractFile; for the
        // folder "a/b/" both are. The subtraction cannot wrap, because describeEntry refused files
        // without components.
        std::size_t folders = entry.isDirectory ? entry.components.size() : entry.components.size() - 1;
        Descriptor folder(openFolder(destination.get(), entry.components, folders, entry.name, error));
        if (folder.get() < 0) return false;
        if (!entry.isDirectory && !extractFile(archive.get(), entry, folder.get(), progress, buffer, error))
            return false;
        if (progress) progress->advance(1);
    }
    // Lands exactly on the total even when the steps did not add up to it, as with an empty
    // archive or a saturated sum.
    if (progress) progress->setCompletedUnitCount(totalUnits);
    return true;
}

} // namespace kestrevane::platform
