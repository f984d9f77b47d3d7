#pragma once
// A file's bytes mapped read-only into memory, for handing a whole file to readers that may
// never touch it (the request log): taking it reads nothing, and copies share the one mapping,
// which goes with the last copy. A file removed or replaced afterwards (the library writes its
// files whole, by replacing them) is not followed; a file rewritten in place would show
// through, and one cut short would fault its readers. Immutable; any thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/Data.h"

namespace kestrevane::platform {

class MappedData {
public:
    /// No bytes.
    MappedData() = default;
    /// The file's bytes; none when it cannot be opened or mapped (a directory, no such file).
    static std::optional<MappedData> map(const std::string& path);

    const std::uint8_t* data() const;
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    /// The bytes copied out.
    Data copy() const { return Data(data(), data() + size()); }

    friend bool operator==(const MappedData& a, const MappedData& b);

private:
    struct Mapping;
    std::shared_ptr<const Mapping> mapping_;
};

} // namespace kestrevane::platform
