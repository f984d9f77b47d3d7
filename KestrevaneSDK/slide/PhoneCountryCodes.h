#pragma once
// The country code table and its parallel mask table, through which the slide's phone input
// picks a mask from a typed code. Row n of the one belongs to row n of the other. A code is
// "+" and 1 to 4 digits; a code may occupy several rows, and a lookup takes the first, so
// the order is part of the data. A mask is groups of digit slots (U+2212) separated by
// single spaces, 4 to 17 slots in all. The tables are generated (PhoneCountryCodes.cpp).
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace kestrevane {

inline constexpr std::size_t phoneCodeRowCount = 295;

extern const std::array<std::string_view, phoneCodeRowCount> phoneCountryCodes;
extern const std::array<std::string_view, phoneCodeRowCount> phoneCodeMasks;

/// The mask of the first row whose code equals `code` exactly ("+" included); nothing when
/// the code is not in the table.
inline std::optional<std::string_view> phoneMaskForCode(std::string_view code) {
    for (std::size_t row = 0; row < phoneCodeRowCount; ++row)
        if (phoneCountryCodes[row] == code) return phoneCodeMasks[row];
    return std::nullopt;
}

} // namespace kestrevane
