#pragma once
// Universally unique identifiers: random (version 4) by default, or time-ordered (version 7),
// written as upper-case hexadecimal in the 8-4-4-4-12 form
// ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrevane::platform {

class UUID {
public:
    /// A new random identifier (RFC 4122 version 4, variant 1) from the system's secure source.
    UUID();
    explicit UUID(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}
    /// A new time-ordered identifier (RFC 9562 version 7): the clock's date in milliseconds
    /// since 1970 (48 bits), a 42-bit counter, 32 random bits. Identifiers made in one process
    /// are strictly increasing, also within one millisecond and when the date goes back (the
    /// last millisecond used goes on), so their texts sort in the order they were made. Any
    /// thread.
    static UUID timeOrdered();
    /// Parses the 8-4-4-4-12 hexadecimal form in either case; nullopt for anything else.
    static std::optional<UUID> fromString(const std::string& text);

    /// Upper-case text form.
    std::string uuidString() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    friend bool operator==(const UUID&, const UUID&) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace kestrevane::platform
