#pragma once
// A property-list value: text, integer, real number, Boolean, bytes, date, array or dictionary
// (text keys), nested freely. What user defaults store and return.
//
// Integers and real numbers are distinct kinds (5 and 5.0 are different values), as are
// Booleans and integers. `toTaggedJSON`/`fromTaggedJSON` write and read a JSON form that
// round-trips every value exactly (bytes as base64, real numbers at full precision, NaN and
// infinities included).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "KestrevaneSDK/platform/foundation/Data.h"

namespace kestrevane::platform {

class PlistValue {
public:
    using Array = std::vector<PlistValue>;
    using Dictionary = std::map<std::string, PlistValue>;
    /// A date: seconds since 1970-01-01 UTC.
    struct Date {
        double secondsSince1970 = 0;
        friend bool operator==(const Date&, const Date&) = default;
    };
    enum class Type { string, integer, real, boolean, data, date, array, dictionary };

    PlistValue() : value_(std::string()) {}
    PlistValue(std::string value) : value_(std::move(value)) {}
    PlistValue(const char* value) : value_(std::string(value ? value : "")) {}
    PlistValue(int value) : value_(static_cast<std::int64_t>(value)) {}
    PlistValue(long value) : value_(static_cast<std::int64_t>(value)) {}
    PlistValue(long long value) : value_(static_cast<std::int64_t>(value)) {}
    PlistValue(unsigned value) : value_(static_cast<std::int64_t>(value)) {}
    /// Values above the largest 64-bit signed integer wrap; property lists hold signed integers.
    PlistValue(unsigned long value) : value_(static_cast<std::int64_t>(value)) {}
    PlistValue(unsigned long long value) : value_(static_cast<std::int64_t>(value)) {}
    PlistValue(double value) : value_(value) {}
    PlistValue(bool value) : value_(value) {}
    PlistValue(Data value) : value_(std::move(value)) {}
    PlistValue(Date value) : value_(value) {}
    PlistValue(Array value) : value_(std::move(value)) {}
    PlistValue(Dictionary value) : value_(std::move(value)) {}
    /// An array of texts.
    PlistValue(const std::vector<std::string>& values);

    Type type() const { return static_cast<Type>(value_.index()); }
    bool isString() const { return type() == Type::string; }
    bool isInteger() const { return type() == Type::integer; }
    bool isReal() const { return type() == Type::real; }
    bool isBoolean() const { return type() == Type::boolean; }
    bool isData() const { return type() == Type::data; }
    bool isDate() const { return type() == Type::date; }
    bool isArray() const { return type() == Type::array; }
    bool isDictionary() const { return type() == Type::dictionary; }

    /// The value when it is of that exact kind, else null.
    const std::string* asString() const { return std::get_if<std::string>(&value_); }
    const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(&value_); }
    const double* asReal() const { return std::get_if<double>(&value_); }
    const bool* asBoolean() const { return std::get_if<bool>(&value_); }
    const Data* asData() const { return std::get_if<Data>(&value_); }
    const Date* asDate() const { return std::get_if<Date>(&value_); }
    const Array* asArray() const { return std::get_if<Array>(&value_); }
    const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&value_); }

    /// An array whose every element is text, as texts; nullopt otherwise.
    std::optional<std::vector<std::string>> asStringArray() const;

    /// The JSON form with type tags: {"string": "…"}, {"integer": 5}, {"real": 2.5} (or
    /// "nan", "inf", "-inf"), {"boolean": true}, {"data": "<base64>"}, {"date": 1.7e9},
    /// {"array": […]}, {"dictionary": {…}}.
    nlohmann::json toTaggedJSON() const;
    /// Reads the tagged form; nullopt when it is not exactly that shape.
    static std::optional<PlistValue> fromTaggedJSON(const nlohmann::json& json);

    /// Equal kinds and equal contents (real numbers compare bit-for-bit, so NaN equals NaN).
    bool operator==(const PlistValue& other) const;

private:
    std::variant<std::string, std::int64_t, double, bool, Data, Date, Array, Dictionary> value_;
};

/// Standard base64 (with padding) of bytes, and back; decoding rejects anything else.
std::string base64Encode(const Data& data);
std::optional<Data> base64Decode(const std::string& text);

} // namespace kestrevane::platform
