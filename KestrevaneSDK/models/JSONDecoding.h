#pragma once
// Strict reading of backend JSON into model values, shared by every model that decodes
// answers of the backend.
//
// One rule for every field:
// - an absent key, or a key whose value is null, gives the field's default (or no value);
// - a present value of another JSON type fails the whole record with a DecodingError, and
//   with it every list and record that holds it;
// - texts must be JSON strings, booleans exactly true or false;
// - integers (std::int64_t) accept JSON integers that fit 64 signed bits, and numbers with an
//   integral value written as decimals (3.0); a number with a fraction (1.5), a text of
//   digits and a boolean are refused;
// - floating-point fields accept any JSON number;
// - lists must be JSON arrays, records and text dictionaries JSON objects;
// - keys are matched exactly (case-sensitive); keys a model does not name are ignored.
//
// A DecodingError names the path of the offending value ("stories[2].id"). Decoding has no
// side effects of its own; every function may run on any thread.
//
// A record type takes part in lists and fields by offering `static T decode(const JSON&)`
// (or, held by std::shared_ptr, `static std::shared_ptr<T> decode(const JSON&)`).
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/models/JSONTypes.h"

namespace kestrevane {

class DecodingError : public std::runtime_error {
public:
    enum class Kind {
        /// The input is not JSON at all.
        dataCorrupted,
        /// A required key is absent.
        keyNotFound,
        /// A required key holds null.
        valueNotFound,
        /// A value of another JSON type (or out of range, or not among the allowed texts).
        typeMismatch,
    };

    DecodingError(Kind kind, std::string codingPath, std::string debugDescription);

    Kind kind() const { return kind_; }
    /// Where the fault is: keys joined by ".", list positions as "[n]"; "" for the root.
    const std::string& codingPath() const { return codingPath_; }
    const std::string& debugDescription() const { return debugDescription_; }

    /// The same error seen from one level further out (`component` is a key or "[n]").
    DecodingError prefixed(std::string_view component) const;

private:
    Kind kind_;
    std::string codingPath_;
    std::string debugDescription_;
};

/// Parses a text as JSON; malformed text, and arrays and objects nested deeper than
/// `platform::JSONReader::maximumDepth`, throw DecodingError (dataCorrupted).
JSON parseJSON(std::string_view text);

/// Throws a typeMismatch unless `value` is a JSON object.
void requireObject(const JSON& value, std::string_view what);

/// Seconds between 1970-01-01 and 2001-01-01 UTC: backend dates count from the latter.
inline constexpr double kReferenceDateSince1970 = 978307200.0;

namespace jsondetail {

template <class T>
struct IsVector : std::false_type {};
template <class E, class A>
struct IsVector<std::vector<E, A>> : std::true_type {};

template <class T>
struct IsSharedPtr : std::false_type {};
template <class E>
struct IsSharedPtr<std::shared_ptr<E>> : std::true_type {};

[[noreturn]] void throwMismatch(std::string_view expected, const JSON& value);
std::int64_t readInteger(const JSON& value);
double readNumber(const JSON& value);

} // namespace jsondetail

/// Decodes one JSON value as a T by the rules above.
template <class T>
T decodeValue(const JSON& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) jsondetail::throwMismatch("a string", value);
        return value.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) jsondetail::throwMismatch("a boolean", value);
        return value.get<bool>();
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return jsondetail::readInteger(value);
    } else if constexpr (std::is_same_v<T, double>) {
        return jsondetail::readNumber(value);
    } else if constexpr (std::is_same_v<T, float>) {
        const double number = jsondetail::readNumber(value);
        if (std::fabs(number) > static_cast<double>(std::numeric_limits<float>::max())) {
            jsondetail::throwMismatch("a number that fits a float", value);
        }
        return static_cast<float>(number);
    } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
        if (!value.is_object()) jsondetail::throwMismatch("an object of strings", value);
        T result;
        for (auto it = value.begin(); it != value.end(); ++it) {
            try {
                result.emplace(it.key(), decodeValue<std::string>(it.value()));
            } catch (const DecodingError& error) {
                throw error.prefixed(it.key());
            }
        }
        return result;
    } else if constexpr (jsondetail::IsVector<T>::value) {
        using Element = typename T::value_type;
        if (!value.is_array()) jsondetail::throwMismatch("an array", value);
        T result;
        result.reserve(value.size());
        std::size_t position = 0;
        for (const auto& element : value) {
            try {
                result.push_back(decodeValue<Element>(element));
            } catch (const DecodingError& error) {
                throw error.prefixed("[" + std::to_string(position) + "]");
            }
            ++position;
        }
        return result;
    } else if constexpr (jsondetail::IsSharedPtr<T>::value) {
        return T::element_type::decode(value);
    } else {
        return T::decode(value);
    }
}

/// The value under `key` decoded with `decode`, or nothing when the key is absent or null.
/// A failure inside is reported under `key`.
template <class Decode>
auto decodeFieldIfPresent(const JSON& object, std::string_view key, Decode&& decode)
    -> std::optional<std::invoke_result_t<Decode&, const JSON&>> {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    try {
        return decode(*found);
    } catch (const DecodingError& error) {
        throw error.prefixed(key);
    }
}

/// The value under `key`, or nothing when the key is absent or null.
template <class T>
std::optional<T> decodeIfPresent(const JSON& object, std::string_view key) {
    return decodeFieldIfPresent(object, key, [](const JSON& value) { return decodeValue<T>(value); });
}

/// The value under `key`, or `defaultValue` when the key is absent or null.
template <class T>
T decodeIfPresent(const JSON& object, std::string_view key, T defaultValue) {
    auto value = decodeIfPresent<T>(object, key);
    return value ? std::move(*value) : std::move(defaultValue);
}

/// The value under `key`; an absent key (keyNotFound) or null (valueNotFound) fails.
template <class T>
T decodeRequired(const JSON& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end()) {
        throw DecodingError(DecodingError::Kind::keyNotFound, std::string(key),
                            "No value associated with key \"" + std::string(key) + "\".");
    }
    if (found->is_null()) {
        throw DecodingError(DecodingError::Kind::valueNotFound, std::string(key),
                            "Expected a value for key \"" + std::string(key) + "\" but found null.");
    }
    try {
        return decodeValue<T>(*found);
    } catch (const DecodingError& error) {
        throw error.prefixed(key);
    }
}

/// A date under `key` (a JSON number of seconds since 2001-01-01 UTC) as seconds since 1970,
/// or nothing when the key is absent or null.
std::optional<double> decodeDateIfPresent(const JSON& object, std::string_view key);
/// A date (seconds since 1970) in the backend's form: seconds since 2001-01-01 UTC.
double encodeDate(double secondsSince1970);

/// A list of records written one after another with their own `encode()`; shared pointers
/// are followed (a null pointer is written as null).
template <class List>
OrderedJSON encodeList(const List& list) {
    OrderedJSON result = OrderedJSON::array();
    for (const auto& element : list) {
        if constexpr (jsondetail::IsSharedPtr<std::decay_t<decltype(element)>>::value) {
            result.push_back(element ? element->encode() : OrderedJSON());
        } else {
            result.push_back(element.encode());
        }
    }
    return result;
}

} // namespace kestrevane
