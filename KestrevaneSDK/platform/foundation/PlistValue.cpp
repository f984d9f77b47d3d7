/*
 * Holds a property-list value as a variant built in place in the header's raw byte buffer, and
 * converts it to and from a JSON form in which a one-member object names the kind. Constructors
 * build the variant, storage() gives access to it, and the typed accessors, equality and the JSON
 * conversions work through that. The conversions recurse through arrays and dictionaries, using
 * the base64 functions for bytes and the real-number helpers for doubles and dates.
 */
#include "KestrevaneSDK/platform/foundation/PlistValue.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

namespace kestrevane::platform {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

nlohmann::json realToJSON(double value) {
    // JSON numbers cannot express NaN or the infinities, so they travel as strings. The sign of a
    // NaN is kept because equality compares bits.
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return value;
}

std::optional<double> realFromJSON(const nlohmann::json& json) {
    // Whole numbers are accepted as well, so a body of 5 reads as 5.0; the tag, not the number's
    // spelling, decides the kind.
    if (json.is_number()) return json.get<double>();
    if (json.is_string()) {
        const auto& text = json.get_ref<const std::string&>();
        if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
        if (text == "-nan") return -std::numeric_limits<double>::quiet_NaN();
        if (text == "inf") return std::numeric_limits<double>::infinity();
        if (text == "-inf") return -std::numeric_limits<double>::infinity();
    }
    return std::nullopt;
}

} // namespace

std::string base64Encode(const Data& data) {
    std::string out;
    // Rounds up to whole groups of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap for fewer than two bytes. Three bytes
    // form 24 bits, cut into four six-bit digits: 4D 61 6E gives 19, 22, 5, 46, which is "TWFu".
    for (; i + 2 < data.size(); i += 3) {
        std::uint32_t n = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    std::size_t rest = data.size() - i;
    if (rest > 0) {
        // One or two bytes are left, and the missing low bits are zero. A single 01 gives n =
        // 0x010000, digits 0 and 16, hence "AQ==".
        std::uint32_t n = data[i] << 16;
        if (rest == 2) n |= data[i + 1] << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<Data> base64Decode(const std::string& text) {
    // Empty text passes this test and decodes to empty data, not nullopt.
    if (text.size() % 4 != 0) return std::nullopt;
    Data out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int digits[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            // Padding counts just in the last two places of the last group; an '=' elsewhere
            // reaches base64Digit, which answers -1.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                digits[k] = 0;
                ++padding;
                continue;
            }
            if (padding > 0) return std::nullopt;  // data after padding
            digits[k] = base64Digit(c);
            if (digits[k] < 0) return std::nullopt;
        }
        // The bits a padded group drops must be zero ("AR==" is not the canonical "AQ==").
        if ((padding == 2 && (digits[1] & 0x0F) != 0) || (padding == 1 && (digits[2] & 0x03) != 0)) {
            // In "AR==" the second digit is 17, whose low four bits are 1. Refusing it leaves one
            // accepted text for given bytes.
            return std::nullopt;
        }
        std::uint32_t n = (digits[0] << 18) | (digits[1] << 12) | (digits[2] << 6) | digits[3];
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        // A group with two padding characters carries one byte, with one it carries two, and
        // without any it carries three.
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

// The alternatives must stand in the same order as PlistValue::Type, because type() casts the
// variant's index straight to that enum.
struct PlistValue::Storage
    : std::variant<std::string, std::int64_t, double, bool, Data, Date, Array, Dictionary> {
    using variant::variant;
};
PlistValue::Storage& PlistValue::storage() {
    // The header fixes the buffer's size without seeing this type. An alternative that makes the
    // variant too large or too strictly aligned stops the build here instead of overrunning the
    // buffer.
    static_assert(sizeof(Storage) <= sizeof storage_ && alignof(Storage) <= alignof(PlistValue),
                  "PlistValue's storage is too small for its value");
    // storage_ is declared as bytes, so std::launder is needed to reach the object that placement
    // new created in them.
    return *std::launder(reinterpret_cast<Storage*>(storage_));
}
const PlistValue::Storage& PlistValue::storage() const {
    return *std::launder(reinterpret_cast<const Storage*>(storage_));
}

// A default value is the empty text; there is no null kind.
PlistValue::PlistValue() { new (storage_) Storage(std::string()); }
PlistValue::PlistValue(std::string value) { new (storage_) Storage(std::move(value)); }
PlistValue::PlistValue(const char* value) { new (storage_) Storage(std::string(value ? value : "")); }
PlistValue::PlistValue(int value) { new (storage_) Storage(static_cast<std::int64_t>(value)); }
PlistValue::PlistValue(long value) { new (storage_) Storage(static_cast<std::int64_t>(value)); }
PlistValue::PlistValue(long long value) { new (storage_) Storage(static_cast<std::int64_t>(value)); }
PlistValue::PlistValue(unsigned value) { new (storage_) Storage(static_cast<std::int64_t>(value)); }
PlistValue::PlistValue(unsigned long value) { new (storage_) Storage(static_cast<std::int64_t>(value)); }
// The largest unsigned value, 2^64 - 1, is stored as -1.
PlistValue::PlistValue(unsigned long long value) { new (storage_) Storage(static_cast<std::int64_t>(value)); }
PlistValue::PlistValue(double value) { new (storage_) Storage(value); }
PlistValue::PlistValue(bool value) { new (storage_) Storage(value); }
PlistValue::PlistValue(Data value) { new (storage_) Storage(std::move(value)); }
PlistValue::PlistValue(Date value) { new (storage_) Storage(value); }
PlistValue::PlistValue(Array value) { new (storage_) Storage(std::move(value)); }
PlistValue::PlistValue(Dictionary value) { new (storage_) Storage(std::move(value)); }
PlistValue::PlistValue(const PlistValue& other) { new (storage_) Storage(other.storage()); }
// The source keeps its kind with moved-from contents, so its destructor still has a live variant
// to destroy.
PlistValue::PlistValue(PlistValue&& other) noexcept { new (storage_) Storage(std::move(other.storage())); }
PlistValue& PlistValue::operator=(const PlistValue& other) {
    if (this != &other) storage() = other.storage();
    return *this;
}
PlistValue& PlistValue::operator=(PlistValue&& other) noexcept {
    if (this != &other) storage() = std::move(other.storage());
    return *this;
}
// The buffer is plain bytes to the compiler, so the variant must be destroyed by hand. This relies
// on every constructor having built one.
PlistValue::~PlistValue() { storage().~Storage(); }

PlistValue::Type PlistValue::type() const { return static_cast<Type>(storage().index()); }

const std::string* PlistValue::asString() const { return std::get_if<std::string>(&storage()); }
const std::int64_t* PlistValue::asInteger() const { return std::get_if<std::int64_t>(&storage()); }
const double* PlistValue::asReal() const { return std::get_if<double>(&storage()); }
const bool* PlistValue::asBoolean() const { return std::get_if<bool>(&storage()); }
const Data* PlistValue::asData() const { return std::get_if<Data>(&storage()); }
const PlistValue::Date* PlistValue::asDate() const { return std::get_if<Date>(&storage()); }
const PlistValue::Array* PlistValue::asArray() const { return std::get_if<Array>(&storage()); }
const PlistValue::Dictionary* PlistValue::asDictionary() const { return std::get_if<Dictionary>(&storage()); }

PlistValue::PlistValue(const std::vector<std::string>& values) {
    Array array;
    array.reserve(values.size());
    for (const auto& value : values) array.emplace_back(value);
    new (storage_) Storage(std::move(array));
}

std::optional<std::vector<std::string>> PlistValue::asStringArray() const {
    const Array* array = asArray();
    if (!array) return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(array->size());
    for (const auto& element : *array) {
        const std::string* text = element.asString();
        // A single element of another kind refuses the whole array, while an empty array gives an
        // empty list.
        if (!text) return std::nullopt;
        texts.push_back(*text);
    }
    return texts;
}

nlohmann::json PlistValue::toTaggedJSON() const {
    using nlohmann::json;
    switch (type()) {
        // The nested braces make an object, because the inner list is a pair that starts with a
        // string.
        case Type::string: return json{{"string", *asString()}};
        case Type::integer: return json{{"integer", *asInteger()}};
        case Type::real: return json{{"real", realToJSON(*asReal())}};
        case Type::boolean: return json{{"boolean", *asBoolean()}};
        case Type::data: return json{{"data", base64Encode(*asData())}};
        case Type::date: return json{{"date", realToJSON(asDate()->secondsSince1970)}};
        case Type::array: {
            // Started explicitly as an array so that an empty one is written as [] and not as
            // null; the dictionary below does the same with an object.
            json elements = json::array();
            for (const auto& element : *asArray()) elements.push_back(element.toTaggedJSON());
            return json{{"array", std::move(elements)}};
        }
        case Type::dictionary: {
            json entries = json::object();
            for (const auto& [key, element] : *asDictionary()) entries[key] = element.toTaggedJSON();
            return json{{"dictionary", std::move(entries)}};
        }
    }
    return json{};
}

std::optional<PlistValue> PlistValue::fromTaggedJSON(const nlohmann::json& json) {
    // Exactly one member is required, which also makes begin() valid to read below.
    if (!json.is_object() || json.size() != 1) return std::nullopt;
    auto entry = json.begin();
    const std::string& tag = entry.key();
    const nlohmann::json& body = entry.value();
    if (tag == "string" && body.is_string()) return PlistValue(body.get<std::string>());
    if (tag == "integer" && (body.is_number_integer())) {
        // The JSON library keeps large positive integers as unsigned. Those above the signed
        // maximum, such as 9223372036854775808, are refused here, since converting them would wrap
        // to a negative number.
        if (body.is_number_unsigned() &&
            body.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return PlistValue(static_cast<long long>(body.get<std::int64_t>()));
    }
    if (tag == "real") {
        if (auto value = realFromJSON(body)) return PlistValue(*value);
        return std::nullopt;
    }
    if (tag == "boolean" && body.is_boolean()) return PlistValue(body.get<bool>());
    if (tag == "data" && body.is_string()) {
        if (auto bytes = base64Decode(body.get<std::string>())) return PlistValue(std::move(*bytes));
        return std::nullopt;
    }
    if (tag == "date") {
        if (auto value = realFromJSON(body)) return PlistValue(Date{*value});
        return std::nullopt;
    }
    if (tag == "array" && body.is_array()) {
        Array array;
        array.reserve(body.size());
        for (const auto& element : body) {
            auto value = fromTaggedJSON(element);
            // One unreadable element at any depth makes the whole result nullopt, so a caller does
            // not receive a partial value.
            if (!value) return std::nullopt;
            array.push_back(std::move(*value));
        }
        return PlistValue(std::move(array));
    }
    if (tag == "dictionary" && body.is_object()) {
        Dictionary dictionary;
        for (const auto& [key, element] : body.items()) {
            auto value = fromTaggedJSON(element);
            if (!value) return std::nullopt;
            dictionary.emplace(key, std::move(*value));
        }
        return PlistValue(std::move(dictionary));
    }
    return std::nullopt;
}

bool PlistValue::operator==(const PlistValue& other) const {
    // With the kinds known to match, the accessors called on `other` below cannot return null.
    if (storage().index() != other.storage().index()) return false;
    // Comparing bytes makes a NaN equal to itself, but it also tells 0.0 from -0.0.
    auto sameBits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    if (const double* real = asReal()) return sameBits(*real, *other.asReal());
    if (const Date* date = asDate()) return sameBits(date->secondsSince1970, other.asDate()->secondsSince1970);
    using Variant = Storage::variant;
    // The casts select std::variant's own comparison. For arrays and dictionaries it compares
    // elements with this operator again, so reals nested inside are compared by bits too.
    return static_cast<const Variant&>(storage()) == static_cast<const Variant&>(other.storage());
}

} // namespace kestrevane::platform
