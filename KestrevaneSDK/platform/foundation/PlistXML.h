#pragma once
// Property lists as XML documents: what index files on disk hold.
//
// Writing gives a UTF-8 document with the XML declaration, the document type declared by its
// root name, and a `plist` root (version "1.0") holding one value: `string`, `integer`,
// `real`, `true`/`false`, `data` (base64), `date` (ISO 8601 in UTC, whole seconds:
// "2026-03-01T12:00:00Z"; fractions are dropped), `array` and `dict` (a `key` before each
// value, keys in sorted order). It fails for text XML cannot hold (see `isXMLText`). A real
// that is not a number is written "nan" or "-nan" by its sign (its payload has no text), the
// infinities "+infinity" and "-infinity"; reading takes those, "infinity", "inf", "-inf" and
// decimal number text, so a value written reads back as itself (a NaN as the quiet NaN of its
// sign).
//
// Reading is strict and never reaches outside the bytes it is given: no network, no external
// document type, no entity expansion (a document that uses an entity is refused). It refuses
// malformed UTF-8, characters XML cannot hold, unknown elements, text between elements,
// integers out of the 64-bit range, dates of another form and dictionaries that repeat a key,
// and values that lie more than `PlistXML::maximumDepth` levels of arrays and dictionaries
// below the root value (refused before the value is built, so copying or destroying a value
// read here never recurses further; writing refuses them too).
// Readers accept keys in any order and ignore the document type declaration.
//
// Both are pure functions of their input; any thread.
#include <map>
#include <string>
#include <string_view>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/PlistValue.h"
#include "KestrevaneSDK/platform/foundation/Result.h"

namespace kestrevane::platform {

struct PlistXML {
    PlistXML() = delete;

    /// How many levels below the root value a value may lie, for reading and writing.
    static constexpr int maximumDepth = 200;

    /// The document, or a description of why the value cannot be written.
    static Result<Data, std::string> encode(const PlistValue& value);
    /// The document of a dictionary of texts, exactly as `encode` writes the same dictionary,
    /// without building a value first.
    static Result<Data, std::string> encode(const std::map<std::string, std::string>& dictionary);
    /// The value, or a description of what is wrong with the document.
    static Result<PlistValue, std::string> decode(const Data& document);
};

/// True when `text` is well-formed UTF-8 made only of characters an XML document can hold
/// (tab, line feed, carriage return and everything from U+0020 on, except surrogates,
/// U+FFFE and U+FFFF).
bool isXMLText(std::string_view text);

} // namespace kestrevane::platform
