#pragma once
// Bytes, as the SDK passes them around (answers, files, digests).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrevane {

using Data = std::vector<std::uint8_t>;

inline Data dataFromString(std::string_view text) { return Data(text.begin(), text.end()); }
inline std::string stringFromData(const Data& data) { return std::string(data.begin(), data.end()); }

/// Bytes that several holders read without copying them (an answer's body handed to the
/// request log and to the caller). Immutable; reads as a `const Data&`. Copies share the
/// buffer.
class SharedData {
public:
    /// No bytes.
    SharedData() = default;
    /// Takes the bytes over (no copy).
    SharedData(Data bytes) : buffer_(std::make_shared<const Data>(std::move(bytes))) {}
    explicit SharedData(std::shared_ptr<const Data> buffer) : buffer_(std::move(buffer)) {}

    const Data& bytes() const { return buffer_ ? *buffer_ : noBytes(); }
    operator const Data&() const { return bytes(); }
    std::size_t size() const { return bytes().size(); }
    bool empty() const { return bytes().empty(); }
    const std::uint8_t* data() const { return bytes().data(); }
    Data::const_iterator begin() const { return bytes().begin(); }
    Data::const_iterator end() const { return bytes().end(); }
    /// The shared buffer; nullptr for a value made without bytes.
    const std::shared_ptr<const Data>& buffer() const { return buffer_; }

    friend bool operator==(const SharedData& a, const SharedData& b) { return a.bytes() == b.bytes(); }

private:
    static const Data& noBytes() {
        static const auto& none = *new Data();
        return none;
    }
    std::shared_ptr<const Data> buffer_;
};

} // namespace kestrevane
