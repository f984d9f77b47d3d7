#pragma once
// Internal to net/: reads a request body made of parts (URLRequestBodyPart) in order, for a
// transfer that sends it in pieces. Files are opened one at a time, as their turn comes, and
// read in the caller's buffer: nothing of a file is kept in memory.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/net/URLRequest.h"

namespace kestrevane::platform {

class BodyPartsStream {
public:
    /// Sizes every part; the path of the first file that is no readable regular file
    /// otherwise.
    std::optional<std::string> open(std::vector<URLRequestBodyPart> parts);
    ~BodyPartsStream();

    /// The whole body's length.
    std::uint64_t size() const { return size_; }
    /// Copies the next bytes into `buffer`: their count, 0 at the end, nullopt when a file
    /// could not be read to its stated length.
    std::optional<std::size_t> read(char* buffer, std::size_t capacity);
    /// Back to the first byte (a redirect that sends the body again).
    void rewind();

private:
    void closeFile();

    std::vector<URLRequestBodyPart> parts_;
    std::vector<std::uint64_t> lengths_;
    std::uint64_t size_ = 0;
    std::size_t index_ = 0;
    std::uint64_t offset_ = 0; // within the current part
    int fd_ = -1;
};

} // namespace kestrevane::platform
