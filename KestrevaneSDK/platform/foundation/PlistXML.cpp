/*
 * Writes property-list values as XML text by hand and reads them back through libxml2. Writing
 * recurses over the value, appends to one string and reports failure as an error text. Reading has
 * libxml2 build a tree, then walks it by element name; the helpers throw PlistReadError, which
 * decode turns into a failed result. Both directions share one nesting limit, and the writer
 * checks each text and key with isXMLText before escaping it.
 */
#include "KestrevaneSDK/platform/foundation/PlistXML.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>

namespace kestrevane::platform {

namespace {

// The value directly inside <plist> has depth 0 and the limit itself is still allowed. Because
// reading and writing use the same bound, nesting that can be written can also be read back.
constexpr int kPlistMaxDepth = PlistXML::maximumDepth;

// ---- writing -------------------------------------------------------------------------------

void appendEscaped(std::string& out, std::string_view text) {
    // Runs without a character to escape go in whole.
    for (;;) {
        const auto special = text.find_first_of("&<>\r");
        // When nothing is left to escape, `special` is npos and substr yields the entire
        // remainder.
        out.append(text.substr(0, special));
        if (special == std::string_view::npos) return;
        switch (text[special]) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += "&#13;"; break; // a bare carriage return would be read as a line feed
        }
        text.remove_prefix(special + 1);
    }
}

std::string plistDateText(double secondsSince1970) {
    // Non-finite and huge values are turned away before the cast to time_t, which would be
    // undefined for a value out of its range. An empty result tells the caller that the date
    // cannot be written.
    if (!std::isfinite(secondsSince1970) || std::fabs(secondsSince1970) > 253402300799.0) return {};
    // Fractions of a second are dropped by rounding down, also before 1970: -0.5 becomes -1,
    // written as 1969-12-31T23:59:59Z, where plain truncation would give 1970.
    const auto whole = static_cast<std::time_t>(std::floor(secondsSince1970));
    std::tm parts{};
    if (!::gmtime_r(&whole, &parts) || parts.tm_year + 1900 < 0 || parts.tm_year + 1900 > 9999) return {};
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

// A NaN keeps its sign ("-nan"), so that it reads back as the same value; its payload has no
// text and reads back as the quiet NaN of that sign.
std::string plistRealText(double value) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value > 0 ? "+infinity" : "-infinity";
    char text[64];
    // Seventeen significant digits are enough for any double to read back as the same value; 0.1
    // is written as 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

void indentTo(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth), '\t'); }

// Appends `value`; answers an error text, empty on success.
std::string writePlistValue(std::string& out, const PlistValue& value, int depth) {
    // On failure `out` keeps whatever was already appended, so a caller must discard it, as encode
    // does.
    if (depth > kPlistMaxDepth) return "The property list is nested too deeply";
    indentTo(out, depth);
    switch (value.type()) {
    case PlistValue::Type::string: {
        const auto& text = *value.asString();
        // Escaping cannot help with characters that XML 1.0 forbids outright, such as U+0000, so
        // such a text fails the whole document.
        if (!isXMLText(text)) return "A text cannot be written as XML";
        out += "<string>";
        appendEscaped(out, text);
        out += "</string>\n";
        break;
    }
    case PlistValue::Type::integer:
        out += "<integer>" + std::to_string(*value.asInteger()) + "</integer>\n";
        break;
    case PlistValue::Type::real:
        out += "<real>" + plistRealText(*value.asReal()) + "</real>\n";
        break;
    case PlistValue::Type::boolean:
        out += *value.asBoolean() ? "<true/>\n" : "<false/>\n";
        break;
    case PlistValue::Type::data:
        out += "<data>" + base64Encode(*value.asData()) + "</data>\n";
        break;
    case PlistValue::Type::date: {
        const auto text = plistDateText(value.asDate()->secondsSince1970);
        if (text.empty()) return "A date lies outside the years 0 to 9999";
        out += "<date>" + text + "</date>\n";
        break;
    }
    case PlistValue::Type::array: {
        const auto& items = *value.asArray();
        if (items.empty()) {
            out += "<array/>\n";
            break;
        }
        out += "<array>\n";
        for (const auto& item : items) {
            // The first error ends the walk and passes up unchanged through all enclosing levels.
            if (auto error = writePlistValue(out, item, depth + 1); !error.empty()) return error;
        }
        indentTo(out, depth);
        out += "</array>\n";
        break;
    }
    case PlistValue::Type::dictionary: {
        const auto& entries = *value.asDictionary();
        if (entries.empty()) {
            out += "<dict/>\n";
            break;
        }
        out += "<dict>\n";
        for (const auto& [key, item] : entries) {
            if (!isXMLText(key)) return "A key cannot be written as XML";
            // The key goes one level deeper than its <dict>, level with the value that follows it,
            // which indents itself from depth + 1.
            indentTo(out, depth + 1);
            out += "<key>";
            appendEscaped(out, key);
            out += "</key>\n";
            if (auto error = writePlistValue(out, item, depth + 1); !error.empty()) return error;
        }
        indentTo(out, depth);
        out += "</dict>\n";
        break;
    }
    }
    return {};
}

// ---- reading -------------------------------------------------------------------------------

struct PlistReadError {
    // Becomes the error text of the result that PlistXML::decode returns.
    std::string message;
};

// The view points into the node, so it is valid only while the parsed document lives.
std::string_view nameOf(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

bool isBlank(const xmlChar* text) {
    if (!text) return true;
    for (const xmlChar* c = text; *c; ++c) {
        if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r') return false;
    }
    return true;
}

// The element children of `node`; text between them must be blank. Comments and processing
// instructions are skipped; an entity reference is refused.
std::vector<const xmlNode*> elementChildren(const xmlNode* node) {
    std::vector<const xmlNode*> children;
    for (const xmlNode* child = node->children; child; child = child->next) {
        switch (child->type) {
        case XML_ELEMENT_NODE:
            children.push_back(child);
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (!isBlank(child->content)) throw PlistReadError{"Text outside a value in <" + std::string(nameOf(node)) + ">"};
            break;
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            break;
        // This also catches entity references, which stay in the tree as nodes of their own
        // because the parser is not asked to substitute them.
        default:
            throw PlistReadError{"Unexpected content in <" + std::string(nameOf(node)) + ">"};
        }
    }
    return children;
}

// The text of a leaf element; any element or entity inside it is refused.
std::string leafText(const xmlNode* node) {
    // A comment or CDATA section splits the content into several nodes, so the pieces are joined:
    // 1<!-- x -->2 reads as "12". Blanks are kept, and callers that tolerate them strip them
    // themselves.
    std::string text;
    for (const xmlNode* child = node->children; child; child = child->next) {
        switch (child->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (child->content) text += reinterpret_cast<const char*>(child->content);
            break;
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            break;
        default:
            throw PlistReadError{"Unexpected content in <" + std::string(nameOf(node)) + ">"};
        }
    }
    return text;
}

std::int64_t parsePlistInteger(const std::string& text) {
    std::string_view digits = text;
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\n' || digits.front() == '\t')) digits.remove_prefix(1);
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\n' || digits.back() == '\t')) digits.remove_suffix(1);
    // std::from_chars accepts a minus sign but no plus sign, so a leading plus is removed first.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops quietly at the first character it cannot use, so the end position is
    // compared too: "12a" is refused. A number beyond 64 bits sets the error code and is refused
    // as well.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        throw PlistReadError{"Not an integer: \"" + text + "\""};
    }
    return value;
}

double parsePlistReal(const std::string& text) {
    if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (text == "-nan") return -std::numeric_limits<double>::quiet_NaN();
    // "+infinity" is the spelling plistRealText writes; from_chars would reject its plus sign.
    if (text == "+infinity" || text == "infinity" || text == "inf") return std::numeric_limits<double>::infinity();
    if (text == "-infinity" || text == "-inf") return -std::numeric_limits<double>::infinity();
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // As with integers, the entire text must be used up. No blanks are trimmed here, so " 2.5" is
    // refused, and so is an overflowing number such as 1e999.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw PlistReadError{"Not a real number: \"" + text + "\""};
    }
    return value;
}

// "YYYY-MM-DDTHH:MM:SSZ" with a digit at every place a number stands (no sign, no blank).
bool hasPlistDateDigits(const std::string& text) {
    static constexpr int kDigitPlaces[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
    if (text.size() != 20) return false;
    for (int place : kDigitPlaces) {
        if (text[static_cast<std::size_t>(place)] < '0' || text[static_cast<std::size_t>(place)] > '9') return false;
    }
    return true;
}

double parsePlistDate(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char zone = 0;
    int consumed = 0;
    // The digit check comes first because sscanf's %2d would also take a sign or a leading blank.
    // It also fixes the length at 20, so the indexing below stays in bounds. %n does not count as
    // a conversion, hence 7 and not 8, and `consumed` confirms that the pattern covered the text.
    if (!hasPlistDateDigits(text) ||
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &year, &month, &day, &hour, &minute, &second, &zone,
                    &consumed) != 7 ||
        consumed != 20 || zone != 'Z' || text[4] != '-' || text[7] != '-' || month < 1 || month > 12 || day < 1 ||
        day > 31 || hour > 23 || minute > 59 || second > 60 || hour < 0 || minute < 0 || second < 0) {
        throw PlistReadError{"Not a date: \"" + text + "\""};
    }
    std::tm parts{};
    // std::tm counts years from 1900 and months from 0, so 1970-01-02T00:00:00Z becomes 70, 0, 2
    // and gives 86400 seconds.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // timegm takes the fields as UTC, whatever the local time zone. It carries a leap second over,
    // so 23:59:60 is the same moment as 00:00:00 of the next day.
    return static_cast<double>(::timegm(&parts));
}

PlistValue readPlistValue(const xmlNode* node, int depth) {
    // Checked on entry, before any children are visited, so the document's nesting cannot drive
    // this recursion beyond the limit.
    if (depth > kPlistMaxDepth) throw PlistReadError{"The property list is nested too deeply"};
    const auto name = nameOf(node);
    if (name == "string") return PlistValue(leafText(node));
    if (name == "integer") return PlistValue(parsePlistInteger(leafText(node)));
    if (name == "real") return PlistValue(parsePlistReal(leafText(node)));
    if (name == "true" || name == "false") {
        // elementChildren throws on text that is not blank, and this test refuses child elements,
        // so blanks and comments are all that may stand inside.
        if (!elementChildren(node).empty()) throw PlistReadError{"<" + std::string(name) + "> holds content"};
        return PlistValue(name == "true");
    }
    if (name == "date") return PlistValue(PlistValue::Date{parsePlistDate(leafText(node))});
    if (name == "data") {
        std::string text;
        for (char c : leafText(node)) {
            // base64Decode refuses white space, yet <data> is often wrapped and indented over
            // several lines, so blanks are taken out first.
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') text += c;
        }
        auto bytes = base64Decode(text);
        if (!bytes) throw PlistReadError{"<data> is not base64"};
        return PlistValue(std::move(*bytes));
    }
    if (name == "array") {
        PlistValue::Array items;
        for (const auto* child : elementChildren(node)) items.push_back(readPlistValue(child, depth + 1));
        return PlistValue(std::move(items));
    }
    if (name == "dict") {
        PlistValue::Dictionary entries;
        const auto children = elementChildren(node);
        // Keys and values alternate, so an even count guarantees that children[i + 1] exists for
        // every key.
        if (children.size() % 2 != 0) throw PlistReadError{"A <dict> key has no value"};
        for (std::size_t i = 0; i < children.size(); i += 2) {
            if (nameOf(children[i]) != "key") throw PlistReadError{"A <dict> value has no <key>"};
            auto key = leafText(children[i]);
            // Without this test emplace would silently keep the first value of a repeated key.
            if (entries.count(key)) throw PlistReadError{"A <dict> repeats the key \"" + key + "\""};
            entries.emplace(std::move(key), readPlistValue(children[i + 1], depth + 1));
        }
        return PlistValue(std::move(entries));
    }
    throw PlistReadError{"Unknown element <" + std::string(name) + ">"};
}

void initialiseXMLParser() {
    static std::once_flag once;
    // libxml2's global set-up runs once, before the first context is made, even when several
    // threads decode at the same time.
    std::call_once(once, [] { xmlInitParser(); });
}

// This and the next deleter let unique_ptr free libxml2's objects with the library's own functions
// on every way out of decode.
struct ParserContextDeleter {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};
struct DocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};

} // namespace

// Tells whether a text is well-formed UTF-8 made up of characters XML 1.0 allows. It decodes one
// character at a time: E2 82 AC starts with 2 from the lead byte, becomes 0x82 after the second
// byte and 0x20AC after the third, which is allowed. Empty text passes.
bool isXMLText(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        // Bytes from 0x20 to 0x7F stand for themselves and are allowed, so they skip the decoding
        // below.
        if (lead >= 0x20 && lead < 0x80) {
            ++i;
            continue;
        }
        std::uint32_t code = 0;
        std::size_t length = 0;
        if (lead < 0x80) {
            code = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1F;
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F;
            length = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07;
            length = 4;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes would be
        // read.
        if (i + length > size) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        // Overlong forms and code points past U+10FFFF are malformed.
        static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // The table is indexed by sequence length. C0 80 decodes to 0 in two bytes, below the 0x80
        // that needs two, so it is refused.
        if (code < kSmallest[length] || code > 0x10FFFF) return false;
        // This leaves out the control characters other than tab, line feed and carriage return,
        // the surrogates D800 to DFFF, and FFFE and FFFF.
        const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                             (code >= 0xE000 && code <= 0xFFFD) || code >= 0x10000;
        if (!allowed) return false;
        i += length;
    }
    return true;
}

Result<Data, std::string> PlistXML::encode(const PlistValue& value) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist>\n<plist version=\"1.0\">\n";
    if (auto error = writePlistValue(out, value, 0); !error.empty()) return Result<Data, std::string>::failure(error);
    out += "</plist>\n";
    return Result<Data, std::string>::success(Data(out.begin(), out.end()));
}

// Writes a dictionary of texts directly, without building a PlistValue. The result is byte for
// byte what the other overload gives for the same entries, with the same error texts, so a change
// to the layout in writePlistValue has to be made here too.
Result<Data, std::string> PlistXML::encode(const std::map<std::string, std::string>& dictionary) {
    using R = Result<Data, std::string>;
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist>\n<plist version=\"1.0\">\n";
    std::size_t length = out.size() + 32;
    // The 32 is exactly what surrounds an entry: 13 characters for the tab, <key> tags and line
    // feed, and 19 for those of <string>. Escapes add more, in which case the string simply grows.
    for (const auto& [key, text] : dictionary) length += key.size() + text.size() + 32;
    out.reserve(length);
    if (dictionary.empty()) {
        out += "<dict/>\n";
    } else {
        out += "<dict>\n";
        for (const auto& [key, text] : dictionary) {
            if (!isXMLText(key)) return R::failure("A key cannot be written as XML");
            if (!isXMLText(text)) return R::failure("A text cannot be written as XML");
            indentTo(out, 1);
            out += "<key>";
            appendEscaped(out, key);
            out += "</key>\n";
            indentTo(out, 1);
            out += "<string>";
            appendEscaped(out, text);
            out += "</string>\n";
        }
        out += "</dict>\n";
    }
    out += "</plist>\n";
    return R::success(Data(out.begin(), out.end()));
}

Result<PlistValue, std::string> PlistXML::decode(const Data& document) {
    using R = Result<PlistValue, std::string>;
    // libxml2 takes the length as an int, so a larger size would not survive the cast below.
    if (document.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return R::failure("The document is too large");
    initialiseXMLParser();
    std::unique_ptr<xmlParserCtxt, ParserContextDeleter> context(xmlNewParserCtxt());
    if (!context) return R::failure("No memory to read the document");
    // No network, no external document type, no entity substitution; errors are kept in the
    // context instead of being printed.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    // Declared after the context, so the document is freed first. The explicit "UTF-8" takes
    // precedence over an encoding named in the document.
    std::unique_ptr<xmlDoc, DocumentDeleter> parsed(
        xmlCtxtReadMemory(context.get(), reinterpret_cast<const char*>(document.data()), static_cast<int>(document.size()),
                          nullptr, "UTF-8", options));
    if (!parsed || !context->wellFormed) {
        std::string message = "The document is not well-formed XML";
        // The message belongs to the context, so it is copied while that is still alive; libxml2
        // ends it with a line feed, which is trimmed.
        if (context->lastError.message) {
            message += ": ";
            message += context->lastError.message;
            while (!message.empty() && message.back() == '\n') message.pop_back();
        }
        return R::failure(message);
    }
    const xmlNode* root = xmlDocGetRootElement(parsed.get());
    if (!root || nameOf(root) != "plist") return R::failure("The root element is not <plist>");
    try {
        const auto children = elementChildren(root);
        if (children.size() != 1) return R::failure("<plist> must hold exactly one value");
        // The value owns copies of all its texts and bytes, so it outlives the tree freed on
        // return.
        return R::success(readPlistValue(children.front(), 0));
    } catch (const PlistReadError& error) {
        return R::failure(error.message);
    }
}

} // namespace kestrevane::platform
