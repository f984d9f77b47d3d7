/*
 * Presents a list of in-memory and file parts as one continuous run of bytes. Opening measures
 * each part and adds up the total; reading then walks the parts with an index, an offset within
 * the part and at most one open descriptor. The measured lengths are binding: a file that grew is
 * cut at its old length, and one that shrank makes the read fail. Opening must come before
 * reading, and rewinding restarts the walk without measuring again.
 */
#include "KestrevaneSDK/platform/net/BodyPartsStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrevane::platform {

namespace {

// The length of a regular file that can be opened for reading; nullopt otherwise.
std::optional<std::uint64_t> readableFileLength(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    // A directory can be opened for reading too, so the type is checked.
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    ::close(fd);
    if (!regular) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
}

} // namespace

BodyPartsStream::~BodyPartsStream() { closeFile(); }

std::optional<std::string> BodyPartsStream::open(std::vector<URLRequestBodyPart> parts) {
    parts_ = std::move(parts);
    lengths_.clear();
    size_ = 0;
    for (const auto& part : parts_) {
        std::uint64_t length = part.bytes.size();
        if (part.kind == URLRequestBodyPart::Kind::file) {
            const auto fileLength = readableFileLength(part.filePath);
            if (!fileLength) return part.filePath;
            length = *fileLength;
        }
        lengths_.push_back(length);
        size_ += length;
    }
    rewind();
    return std::nullopt;
}

void BodyPartsStream::closeFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void BodyPartsStream::rewind() {
    closeFile();
    index_ = 0;
    offset_ = 0;
}

std::optional<std::size_t> BodyPartsStream::read(char* buffer, std::size_t capacity) {
    std::size_t written = 0;
    while (written < capacity && index_ < parts_.size()) {
        const auto& part = parts_[index_];
        const std::uint64_t left = lengths_[index_] - offset_;
        // An empty part ends here at once, without its file being opened again.
        if (left == 0) {
            closeFile();
            ++index_;
            offset_ = 0;
            continue;
        }
        // With 100 bytes left in the part and room for 40, 40 are taken; with 10 left, the loop
        // goes on into the next part.
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, capacity - written));
        if (part.kind == URLRequestBodyPart::Kind::bytes) {
            std::memcpy(buffer + written, part.bytes.data() + offset_, wanted);
            written += wanted;
            offset_ += wanted;
            continue;
        }
        if (fd_ < 0) {
            fd_ = ::open(part.filePath.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd_ < 0) return std::nullopt;
            if (offset_ > 0 && ::lseek(fd_, static_cast<off_t>(offset_), SEEK_SET) < 0) return std::nullopt;
        }
        const ssize_t count = ::read(fd_, buffer + written, wanted);
        // A signal came before any byte did: the loop tries again.
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return std::nullopt; // the file ended before its stated length
        written += static_cast<std::size_t>(count);
        offset_ += static_cast<std::uint64_t>(count);
    }
    return written;
}

} // namespace kestrevane::platform
