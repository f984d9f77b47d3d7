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

    PlistValue();
    PlistValue(std::string value);
    PlistValue(const char* value);
    PlistValue(int value);
    PlistValue(long value);
    PlistValue(long long value);
    PlistValue(unsigned value);
    /// Values above the largest 64-bit signed integer wrap; property lists hold signed integers.
    PlistValue(unsigned long value);
    PlistValue(unsigned long long value);
    PlistValue(double value);
    PlistValue(bool value);
    PlistValue(Data value);
    PlistValue(Date value);
    PlistValue(Array value);
    PlistValue(Dictionary value);
    /// An array of texts.
    PlistValue(const std::vector<std::string>& values);
    PlistValue(const PlistValue& other);
    PlistValue(PlistValue&& other) noexcept;
    PlistValue& operator=(const PlistValue& other);
    PlistValue& operator=(PlistValue&& other) noexcept;
    ~PlistValue();

    Type type() const;
    bool isString() const { return type() == Type::string; }
    bool isInteger() const { return type() == Type::integer; }
    bool isReal() const { return type() == Type::real; }
    bool isBoolean() const { return type() == Type::boolean; }
    bool isData() const { return type() == Type::data; }
    bool isDate() const { return type() == Type::date; }
    bool isArray() const { return type() == Type::array; }
    bool isDictionary() const { return type() == Type::dictionary; }

    /// The value when it is of that exact kind, else null.
    const std::string* asString() const;
    const std::int64_t* asInteger() const;
    const double* asReal() const;
    const bool* asBoolean() const;
    const Data* asData() const;
    const Date* asDate() const;
    const Array* asArray() const;
    const Dictionary* asDictionary() const;

    /// An array whose every element is text, as texts; nullopt otherwise.
    std::optional<std::vector<std::string>> asStringArray() const;

    /// The JSON form with type tags: {"string": "…"}, {"integer": 5}, {"real": 2.5} (or
    /// "nan", "-nan", "inf", "-inf"), {"boolean": true}, {"data": "<base64>"}, {"date": 1.7e9},
    /// {"array": […]}, {"dictionary": {…}}.
    nlohmann::json toTaggedJSON() const;
    /// Reads the tagged form; nullopt when it is not exactly that shape.
    static std::optional<PlistValue> fromTaggedJSON(const nlohmann::json& json);

    /// Equal kinds and equal contents (real numbers compare bit-for-bit, so NaN equals NaN).
    bool operator==(const PlistValue& other) const;

private:
    // The value is a variant of the kinds above, defined in the source and built in place in
    // `storage_`, so that including this header instantiates none of it.
    struct Storage;
    Storage& storage();
    const Storage& storage() const;
    alignas(8) unsigned char storage_[56];
};

/// Standard base64 (with padding) of bytes, and back; decoding rejects anything else.
std::string base64Encode(const Data& data);
std::optional<Data> base64Decode(const std::string& text);

} // namespace kestrevane::platform
