/*
 * Opens a regular file, maps its whole length read-only, and hands out values that share one
 * reference-counted mapping. The descriptor can be closed at once because a mapping outlives it.
 */
#include "KestrevaneSDK/platform/foundation/MappedData.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrevane::platform {

struct MappedData::Mapping {
    void* address = nullptr;
    std::size_t length = 0;
    // The null check covers an empty file, which was never mapped.
    ~Mapping() {
        if (address) ::munmap(address, length);
    }
};

std::optional<MappedData> MappedData::map(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return std::nullopt;
    }
    auto mapping = std::make_shared<Mapping>();
    // mmap refuses a zero length, so an empty file skips it and yields a value of size 0, not
    // nullopt.
    if (status.st_size > 0) {
        const auto length = static_cast<std::size_t>(status.st_size);
        void* address = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (address == MAP_FAILED) {
            ::close(descriptor);
            return std::nullopt;
        }
        mapping->address = address;
        mapping->length = length;
    }
    ::close(descriptor);
    MappedData result;
    result.mapping_ = std::move(mapping);
    return result;
}

const std::uint8_t* MappedData::data() const {
    return mapping_ && mapping_->address ? static_cast<const std::uint8_t*>(mapping_->address) : nullptr;
}

std::size_t MappedData::size() const { return mapping_ ? mapping_->length : 0; }

bool operator==(const MappedData& a, const MappedData& b) {
    // Equal sizes are needed before std::equal, which is given no end for b.
    return a.size() == b.size() && (a.size() == 0 || std::equal(a.data(), a.data() + a.size(), b.data()));
}

} // namespace kestrevane::platform
