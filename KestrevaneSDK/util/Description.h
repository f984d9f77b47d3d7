#pragma once
// Textual descriptions of values and lists, in the form the SDK's logs and tests read:
// a list is "[" + elements joined by ", " + "]"; a text element is quoted, with \\, \", \',
// \n, \r, \t, \0 and other control characters (\u{XX}) escaped; numbers as written in source
// ("1", "2.5", "1.0"); Booleans "true"/"false". Other element types need a `description()`
// member or an output operator.
#include <concepts>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kestrevane {

namespace detail {
template <class T>
concept HasDescriptionMember = requires(const T& value) {
    { value.description() } -> std::convertible_to<std::string>;
};
template <class T>
concept Streamable = requires(std::ostream& stream, const T& value) { stream << value; };
} // namespace detail

/// A text element: quoted and escaped.
std::string elementDescription(std::string_view text);

namespace detail {
/// A floating-point number as written in source ("1.0", "2.5"): the shortest text that reads
/// back as the same value of its type.
std::string floatingDescription(float value);
std::string floatingDescription(double value);
std::string floatingDescription(long double value);
/// What `write` puts on a stream.
std::string streamedDescription(const std::function<void(std::ostream&)>& write);
} // namespace detail

template <class T>
std::string elementDescription(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return elementDescription(std::string_view(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        return detail::floatingDescription(value);
    } else if constexpr (std::is_arithmetic_v<T>) {
        return std::to_string(value);
    } else if constexpr (detail::HasDescriptionMember<T>) {
        return value.description();
    } else {
        static_assert(detail::Streamable<T>, "the element type has no textual description");
        return detail::streamedDescription([&value](std::ostream& stream) { stream << value; });
    }
}

/// The description of a plain list.
template <class T>
std::string description(const std::vector<T>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ", ";
        out += elementDescription(list[i]);
    }
    return out + "]";
}

} // namespace kestrevane
