/*
 * Parses text into JSON and supplies the checked number, date and object reading that the decoding
 * templates build on. Failures leave here as DecodingError, mostly with an empty path; each
 * enclosing field or list catches the error and adds its own key or position on the way out.
 */
#include "KestrevaneSDK/models/JSONDecoding.h"

#include <utility>

#include "KestrevaneSDK/platform/foundation/JSONReader.h"

namespace kestrevane {

DecodingError::DecodingError(Kind kind, std::string codingPath, std::string debugDescription)
    : std::runtime_error(codingPath.empty() ? debugDescription : codingPath + ": " + debugDescription),
      kind_(kind),
      codingPath_(std::move(codingPath)),
      debugDescription_(std::move(debugDescription)) {}

DecodingError DecodingError::prefixed(std::string_view component) const {
    std::string path(component);
    if (!codingPath_.empty()) {
        // A list position attaches without a dot: "id" seen from "[2]" becomes "[2].id", and from
        // "stories" then "stories[2].id".
        if (codingPath_.front() != '[') path += '.';
        path += codingPath_;
    }
    return DecodingError(kind_, std::move(path), debugDescription_);
}

JSON parseJSON(std::string_view text) {
    auto read = platform::JSONReader::read(text);
    if (read.isFailure()) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, "",
                            std::string("The given data was not valid JSON. ") + read.error().message);
    }
    return std::move(read).value();
}

void requireObject(const JSON& value, std::string_view what) {
    if (!value.is_object()) {
        jsondetail::throwMismatch("an object (" + std::string(what) + ")", value);
    }
}

namespace jsondetail {

[[noreturn]] void throwMismatch(std::string_view expected, const JSON& value) {
    // The path is empty because a value does not know its own key. The JSON library calls every
    // numeric kind "number", so 1.5 in an integer field reads "Expected an integer but found
    // number."
    throw DecodingError(DecodingError::Kind::typeMismatch, "",
                        "Expected " + std::string(expected) + " but found " + value.type_name() + ".");
}

std::int64_t readInteger(const JSON& value) {
    // The library counts unsigned values as integers too, so they are excluded here and get their
    // own range check below; otherwise 9223372036854775808 would wrap to a negative number.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throwMismatch("an integer that fits 64 signed bits", value);
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // -2^63 is exact; 2^63 is the first value out of range.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0) {
            // Casting a double outside the integer's range is undefined, hence the tests first:
            // 1e3 gives 1000, 1e19 is refused.
            return static_cast<std::int64_t>(number);
        }
        throwMismatch("an integer", value);
    }
    throwMismatch("an integer", value);
}

double readNumber(const JSON& value) {
    // Without this test the library would throw its own exception type, which the handlers that
    // add the path do not catch.
    if (!value.is_number()) throwMismatch("a number", value);
    return value.get<double>();
}

} // namespace jsondetail

std::optional<double> decodeDateIfPresent(const JSON& object, std::string_view key) {
    auto seconds = decodeIfPresent<double>(object, key);
    if (!seconds) return std::nullopt;
    // A sent 0 becomes 978307200, and encodeDate turns that back into 0.
    return *seconds + kReferenceDateSince1970;
}

double encodeDate(double secondsSince1970) { return secondsSince1970 - kReferenceDateSince1970; }

} // namespace kestrevane
