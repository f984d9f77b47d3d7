/*
 * Parses, resolves, edits and writes URLs. `URL::parse` cuts a text into scheme, authority, path,
 * query and fragment and checks the characters of each; the parts stay percent-encoded as written
 * and are decoded only by accessors. Editing methods of `URL` change encoded parts of a copy and
 * then call `recompose`, which rebuilds the stored text. `URLComponents` holds the same parts
 * separately: its setters encode plain text, and `string` joins the parts and parses the result
 * again before handing it out.
 */
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/foundation/AsciiText.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <system_error>

namespace kestrevane::platform {

namespace {

constexpr std::string_view kAlphanumerics =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kUnreservedMarks = "-._~";
constexpr std::string_view kSubDelimiters = "!$&'()*+,;=";

// The sets are function-local statics, built on first use, so one set can be made from another
// without depending on the order in which globals are initialized.
const URLCharacterSet& unreservedSet() {
    static const URLCharacterSet set(std::string(kAlphanumerics) + std::string(kUnreservedMarks));
    return set;
}
const URLCharacterSet& subDelimiterSet() {
    static const URLCharacterSet set(kSubDelimiters);
    return set;
}
// Characters a path segment may hold besides "%XX" (RFC 3986 pchar) and "/".
const URLCharacterSet& pathCharacters() {
    static const URLCharacterSet set = unreservedSet().unionWith(subDelimiterSet()).inserting(":@/");
    return set;
}
// Fragments are checked against this set too.
const URLCharacterSet& queryCharacters() {
    static const URLCharacterSet set = pathCharacters().inserting("?");
    return set;
}
// "@" is not a member, so user information that holds a raw "@" is refused.
const URLCharacterSet& userInfoCharacters() {
    static const URLCharacterSet set = unreservedSet().unionWith(subDelimiterSet()).inserting(":");
    return set;
}
// Without ":" and the brackets, an IPv6 address passes as a host only inside "[...]".
const URLCharacterSet& regNameCharacters() {
    static const URLCharacterSet set = unreservedSet().unionWith(subDelimiterSet());
    return set;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when every character of `text` is in `allowed` or starts a valid "%XX" escape.
bool isValidRun(std::string_view text, const URLCharacterSet& allowed) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Two digits must follow: in "%4" at index 0 the size is 2, so 0 + 2 >= 2 fails, while
            // "%41" with size 3 passes.
            if (i + 2 >= text.size()) return false;
            if (!isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
            i += 2;
        } else if (!allowed.contains(c)) {
            return false;
        }
    }
    return true;
}

bool isValidScheme(std::string_view text) {
    if (text.empty() || !isAlpha(text[0])) return false;
    for (char c : text) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

bool isValidPort(std::string_view text) {
    if (text.empty()) return true;
    // At most five digits keeps the number within an int (99999 at most) before the range test,
    // which refuses 65536. This also refuses longer forms padded with zeros, such as "000080".
    if (text.size() > 5) return false;
    for (char c : text) {
        if (!isDigit(c)) return false;
    }
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value <= 65535;
}

// Takes the text between the brackets, without them.
bool isValidIPLiteral(std::string_view inside) {
    if (inside.empty()) return false;
    if (inside[0] == 'v' || inside[0] == 'V') {
        // IPvFuture: "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
        const auto dot = inside.find('.');
        // At least one hexadecimal digit must stand between "v" and the dot (a dot at index 1
        // fails), and at least one character must follow the dot.
        if (dot == std::string_view::npos || dot < 2 || dot + 1 >= inside.size()) return false;
        for (std::size_t i = 1; i < dot; ++i) {
            if (!isHexDigit(inside[i])) return false;
        }
        for (char c : inside.substr(dot + 1)) {
            if (!userInfoCharacters().contains(c)) return false;
        }
        return true;
    }
    // `inet_pton` needs a null-terminated string, which a view into a longer text is not.
    const std::string address(inside);
    in6_addr parsed{};
    return ::inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

// Decodes each sequence to its code point so that forms with the right bit pattern but a forbidden
// value can be refused. For E2 82 AC the lead byte gives 0x2, the next byte 0x82 and the last
// 0x20AC.
bool isValidUTF8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            codePoint = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            codePoint = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            codePoint = c & 0x07;
        } else {
            // A continuation byte without a lead byte (0x80 to 0xBF), or a lead byte from 0xF8 on.
            return false;
        }
        // The sequence is cut off by the end of the text; this check keeps the loop below inside
        // the view.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Refuses overlong forms (C0 80 decodes to 0 in two bytes), values above U+10FFFF and
        // surrogates (ED A0 80 decodes to U+D800).
        if ((length == 2 && codePoint < 0x80) || (length == 3 && codePoint < 0x800) ||
            (length == 4 && codePoint < 0x10000) || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Every byte of `text` outside `allowed` as "%" and two upper-case hexadecimal digits.
std::string percentEncodedBytes(std::string_view text, const URLCharacterSet& allowed) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (allowed.contains(c)) {
            result.push_back(c);
        } else {
            // The unsigned conversion keeps the shift and the table index non-negative for bytes
            // from 0x80 on: 0xC3 becomes "%C3".
            const auto byte = static_cast<unsigned char>(c);
            result.push_back('%');
            result.push_back(kHex[byte >> 4]);
            result.push_back(kHex[byte & 0x0F]);
        }
    }
    return result;
}

// Falls back to the text as it stands when an escape is malformed or the decoded bytes are not
// UTF-8, so "%FF" stays "%FF" and accessors need not fail.
std::string decodedOrRaw(std::string_view text) {
    auto decoded = removingPercentEncoding(text);
    return decoded ? std::move(*decoded) : std::string(text);
}

bool isWebScheme(const std::string& scheme) {
    std::string lower = scheme;
    // The lambda takes an unsigned char because `tolower` is undefined for negative values other
    // than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower == "http" || lower == "https";
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view input) {
    std::string in(input);
    // Segments move from the front of `in` to the end of `out`, and ".." takes the last one off
    // again. "/a/b/../c" puts "/a" and "/b" into `out`, drops "/b", then appends "/c", giving
    // "/a/c".
    std::string out;
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.erase(0, 3);
        } else if (in.starts_with("./")) {
            in.erase(0, 2);
        } else if (in.starts_with("/./")) {
            // Only two characters go, because the second slash starts the next segment: "/./b"
            // becomes "/b".
            in.erase(0, 2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../") || in == "/..") {
            in = in == "/.." ? std::string("/") : in.substr(3);
            // Removes the last segment together with its slash. With nothing left to remove, `out`
            // stays empty, so ".." cannot climb above the root.
            const auto slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // The search skips a leading slash, so a segment moves along with the slash before it:
            // "/a/b" moves "/a" and leaves "/b".
            const auto next = in.find('/', in[0] == '/' ? 1 : 0);
            const auto length = next == std::string::npos ? in.size() : next;
            out.append(in, 0, length);
            in.erase(0, length);
        }
    }
    return out;
}

std::string stripTrailingSlash(const std::string& path) {
    // The size test keeps the root "/" as it is. Only one slash is removed.
    if (path.size() > 1 && path.back() == '/') return path.substr(0, path.size() - 1);
    return path;
}

} // namespace

// ---- URLCharacterSet ---------------------------------------------------------------------

URLCharacterSet::URLCharacterSet(std::string_view characters) {
    for (char c : characters) {
        const auto code = static_cast<unsigned char>(c);
        // Bytes from 128 on are ignored, so a set holds ASCII only and encoding with it escapes
        // every byte of a non-ASCII character.
        if (code < 128) bits_.set(code);
    }
}

const URLCharacterSet& URLCharacterSet::urlQueryAllowed() {
    static const URLCharacterSet set = unreservedSet().unionWith(subDelimiterSet()).inserting(":@/?");
    return set;
}
const URLCharacterSet& URLCharacterSet::urlFragmentAllowed() { return urlQueryAllowed(); }
const URLCharacterSet& URLCharacterSet::urlPathAllowed() {
    // Narrower than what the parser accepts: a ";" in parsed text stays, but one in text being
    // encoded becomes "%3B".
    static const URLCharacterSet set =
        unreservedSet().unionWith(subDelimiterSet()).removing(";").inserting(":@/");
    return set;
}
const URLCharacterSet& URLCharacterSet::urlHostAllowed() {
    static const URLCharacterSet set = unreservedSet().unionWith(subDelimiterSet()).inserting(":[]");
    return set;
}
const URLCharacterSet& URLCharacterSet::urlUserAllowed() {
    static const URLCharacterSet set = unreservedSet().unionWith(subDelimiterSet());
    return set;
}
const URLCharacterSet& URLCharacterSet::urlPasswordAllowed() { return urlUserAllowed(); }
const URLCharacterSet& URLCharacterSet::alphanumerics() {
    static const URLCharacterSet set(kAlphanumerics);
    return set;
}

bool URLCharacterSet::contains(char c) const {
    const auto code = static_cast<unsigned char>(c);
    // The range test comes first because `bits_.test` throws for a position outside the set.
    return code < 128 && bits_.test(code);
}

URLCharacterSet URLCharacterSet::inserting(std::string_view characters) const {
    return unionWith(URLCharacterSet(characters));
}

URLCharacterSet URLCharacterSet::removing(std::string_view characters) const {
    URLCharacterSet result = *this;
    result.bits_ &= ~URLCharacterSet(characters).bits_;
    return result;
}

URLCharacterSet URLCharacterSet::unionWith(const URLCharacterSet& other) const {
    URLCharacterSet result = *this;
    result.bits_ |= other.bits_;
    return result;
}

// ---- percent-encoding --------------------------------------------------------------------

std::optional<std::string> addingPercentEncoding(std::string_view text, const URLCharacterSet& allowed) {
    // Fails only for malformed UTF-8. "%" is in none of the sets defined here, so with them "100%"
    // becomes "100%25" and text that is already encoded gets encoded twice.
    if (!isValidUTF8(text)) return std::nullopt;
    return percentEncodedBytes(text, allowed);
}

std::optional<std::string> removingPercentEncoding(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result.push_back(text[i]);
            continue;
        }
        // One bad escape fails the whole text; nothing is passed through half decoded.
        if (i + 2 >= text.size()) return std::nullopt;
        if (!isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return std::nullopt;
        result.push_back(static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2])));
        i += 2;
    }
    // Checked on the finished result because one character can span several escapes, as in
    // "%C3%A9".
    if (!isValidUTF8(result)) return std::nullopt;
    return result;
}

// ---- URL ---------------------------------------------------------------------------------

std::optional<URL> URL::make(std::string_view text) {
    // Only `parse` accepts empty text, which is a valid reference when resolved against a base.
    if (text.empty()) return std::nullopt;
    return parse(text);
}

std::optional<URL> URL::parse(std::string_view text) {
    URL url;
    std::string_view rest = text;

    // Whichever of these characters comes first decides: in "a/b:c" it is the slash, so the colon
    // belongs to the path and there is no scheme.
    const auto delimiter = rest.find_first_of(":/?#");
    if (delimiter != std::string_view::npos && rest[delimiter] == ':') {
        const auto candidate = rest.substr(0, delimiter);
        if (!isValidScheme(candidate)) return std::nullopt; // "1a:b": a colon in a first relative segment
        url.scheme_ = std::string(candidate);
        rest.remove_prefix(delimiter + 1);
    }
    // The fragment is cut off before the query because it may hold "?": "a?b#c?d" has the query
    // "b" and the fragment "c?d".
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        const auto fragment = rest.substr(hash + 1);
        if (!isValidRun(fragment, queryCharacters())) return std::nullopt;
        url.fragment_ = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        const auto query = rest.substr(question + 1);
        if (!isValidRun(query, queryCharacters())) return std::nullopt;
        url.query_ = std::string(query);
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        url.hasAuthority_ = true;
        // Splitting at the last "@" leaves any earlier one in the user information, where the
        // character check refuses it: "a@b@h" is no URL.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            const auto userInfo = authority.substr(0, at);
            if (!isValidRun(userInfo, userInfoCharacters())) return std::nullopt;
            url.userInfo_ = std::string(userInfo);
            authority.remove_prefix(at + 1);
        }
        std::string_view hostPart = authority;
        std::optional<std::string_view> portPart;
        if (authority.starts_with("[")) {
            const auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            if (!isValidIPLiteral(authority.substr(1, close - 1))) return std::nullopt;
            // The brackets stay in the stored host, so `recompose` can write it unchanged; `host`
            // takes them off.
            hostPart = authority.substr(0, close + 1);
            const auto after = authority.substr(close + 1);
            // Only a port may follow the closing bracket.
            if (!after.empty()) {
                if (after[0] != ':') return std::nullopt;
                portPart = after.substr(1);
            }
        } else {
            // With more than one colon the earlier ones stay in the host part and fail its check,
            // so "::1" without brackets is refused.
            if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
                hostPart = authority.substr(0, colon);
                portPart = authority.substr(colon + 1);
            }
            if (!isValidRun(hostPart, regNameCharacters())) return std::nullopt;
        }
        if (portPart) {
            if (!isValidPort(*portPart)) return std::nullopt;
            // Kept as text, so an empty port or leading zeros are written back as they were read.
            url.port_ = std::string(*portPart);
        }
        url.host_ = std::string(hostPart);
        if (!rest.empty() && rest[0] != '/') return std::nullopt;
    }
    if (!isValidRun(rest, pathCharacters())) return std::nullopt;
    // A web address names a host: "https:/x", "https://" and "https:x" are no URLs.
    if (url.scheme_ && isWebScheme(*url.scheme_) && url.host_.empty()) return std::nullopt;
    url.path_ = std::string(rest);
    url.text_ = std::string(text);
    return url;
}

// `make` alone also accepts relative references and other schemes, hence the test for a scheme
// here.
std::optional<URL> URL::makeWeb(std::string_view text) {
    auto url = make(text);
    if (!url || !url->scheme_ || !isWebScheme(*url->scheme_)) return std::nullopt;
    return url;
}

std::optional<URL> URL::make(std::string_view text, const URL& base) {
    if (!base.scheme_) return std::nullopt;
    auto reference = parse(text);
    if (!reference) return std::nullopt;
    URL target;
    // A reference with a scheme is complete by itself; nothing comes from the base, only dot
    // segments are removed.
    if (reference->scheme_) {
        target = *reference;
        target.path_ = removeDotSegments(reference->path_);
    } else {
        if (reference->hasAuthority_) {
            target.hasAuthority_ = true;
            target.userInfo_ = reference->userInfo_;
            target.host_ = reference->host_;
            target.port_ = reference->port_;
            target.path_ = removeDotSegments(reference->path_);
            target.query_ = reference->query_;
        } else {
            // An empty path means the base document itself, so its query stays unless the
            // reference has one: "#f" keeps "?x", while "?y" replaces it.
            if (reference->path_.empty()) {
                target.path_ = base.path_;
                target.query_ = reference->query_ ? reference->query_ : base.query_;
            } else {
                if (reference->path_[0] == '/') {
                    target.path_ = removeDotSegments(reference->path_);
                } else {
                    std::string merged;
                    if (base.hasAuthority_ && base.path_.empty()) {
                        merged = "/" + reference->path_;
                    } else {
                        // The reference replaces what follows the last slash of the base path, so
                        // "/a/b" with "c" gives "/a/c" but "/a/b/" with "c" gives "/a/b/c".
                        const auto slash = base.path_.rfind('/');
                        merged = (slash == std::string::npos ? std::string() : base.path_.substr(0, slash + 1)) +
                                 reference->path_;
                    }
                    target.path_ = removeDotSegments(merged);
                }
                target.query_ = reference->query_;
            }
            target.hasAuthority_ = base.hasAuthority_;
            target.userInfo_ = base.userInfo_;
            target.host_ = base.host_;
            target.port_ = base.port_;
        }
        target.scheme_ = base.scheme_;
    }
    // The base's fragment is never inherited.
    target.fragment_ = reference->fragment_;
    // "///x" against a web base would give a web address without a host.
    if (target.scheme_ && isWebScheme(*target.scheme_) && target.host_.empty()) return std::nullopt;
    // Needed in every case, because the parts were set one by one and `text_` does not match them
    // yet.
    target.recompose();
    return target;
}

// Takes a plain path, not an encoded one: a "%" in a file name becomes "%25". A relative path is
// placed below the current directory, and an empty path gives that directory itself.
URL URL::fileURL(std::string_view path, bool isDirectory) {
    std::string absolute(path);
    if (absolute.empty() || absolute[0] != '/') {
        std::error_code error;
        auto current = std::filesystem::current_path(error).string();
        // When the current directory cannot be read, the path is taken as relative to the root.
        if (error || current.empty()) current = "/";
        if (current.back() != '/') current.push_back('/');
        absolute = current + absolute;
    }
    // The trailing slash is what `hasDirectoryPath` looks for later.
    if (isDirectory && absolute.back() != '/') absolute.push_back('/');
    URL url;
    url.scheme_ = "file";
    url.hasAuthority_ = true;
    // Byte by byte: a file-system path need not be UTF-8.
    url.path_ = percentEncodedBytes(absolute, URLCharacterSet::urlPathAllowed());
    url.recompose();
    return url;
}

// Must run after any change to the parts, since `text_` is a separate copy of them. It may itself
// change `path_`.
void URL::recompose() {
    // A path that would read as something else once written out keeps its meaning: without
    // an authority, "//h/x" would become host "h" and gets "/." in front; a relative path
    // whose first segment holds ":" would become a scheme and gets "./" in front.
    if (!hasAuthority_ && path_.starts_with("//")) path_.insert(0, "/.");
    if (!scheme_ && !hasAuthority_) {
        const auto colon = path_.find(':');
        // When there is no slash, `find` gives npos, which is greater than any position, so "a:b"
        // gets the prefix as well; "a/b:c" does not.
        if (colon != std::string::npos && path_.find('/') > colon) path_.insert(0, "./");
    }
    std::string text;
    if (scheme_) text += *scheme_ + ":";
    if (hasAuthority_) {
        text += "//";
        // Present but empty parts still write their marks, so "@", ":", "?" and "#" survive with
        // nothing beside them.
        if (userInfo_) text += *userInfo_ + "@";
        text += host_;
        if (port_) text += ":" + *port_;
    }
    text += path_;
    if (query_) text += "?" + *query_;
    if (fragment_) text += "#" + *fragment_;
    text_ = std::move(text);
}

// `path` must already be percent-encoded, and must start with "/" or be empty when there is an
// authority; neither is checked here. The query and fragment stay.
URL URL::withPath(std::string path) const {
    URL copy = *this;
    copy.path_ = std::move(path);
    copy.recompose();
    return copy;
}

std::optional<std::string> URL::host() const {
    if (!hasAuthority_ || host_.empty()) return std::nullopt;
    // An address in brackets is returned without them and is not decoded.
    if (host_.front() == '[' && host_.back() == ']') return host_.substr(1, host_.size() - 2);
    return decodedOrRaw(host_);
}

std::optional<int> URL::port() const {
    if (!port_ || port_->empty()) return std::nullopt;
    int value = 0;
    // Cannot fail or overflow for a port that passed `isValidPort`: one to five digits.
    std::from_chars(port_->data(), port_->data() + port_->size(), value);
    return value;
}

std::optional<std::string> URL::user() const {
    if (!userInfo_) return std::nullopt;
    // The split comes before decoding, so an escaped colon ("%3A") stays part of the name.
    return decodedOrRaw(userInfo_->substr(0, userInfo_->find(':')));
}

std::optional<std::string> URL::password() const {
    if (!userInfo_) return std::nullopt;
    const auto colon = userInfo_->find(':');
    if (colon == std::string::npos) return std::nullopt;
    // Only the first colon separates, so a password may hold further colons. "u:" gives an empty
    // password, "u" none.
    return decodedOrRaw(userInfo_->substr(colon + 1));
}

// Drops one trailing slash after decoding, so "/a/" and "/a" read the same here;
// `hasDirectoryPath` tells them apart.
std::string URL::path() const { return stripTrailingSlash(decodedOrRaw(path_)); }

bool URL::isFileURL() const {
    if (!scheme_ || scheme_->size() != 4) return false;
    std::string lower;
    // Adding 32 turns ASCII capitals into small letters without regard to the locale, so "FILE"
    // counts too.
    for (char c : *scheme_) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    return lower == "file";
}

bool URL::hasDirectoryPath() const { return !path_.empty() && path_.back() == '/'; }

// Splits the encoded path and decodes each piece afterwards, so "a%2Fb" stays one component,
// "a/b". An absolute path begins with the component "/", and empty pieces are skipped: "/a//b/"
// gives "/", "a", "b".
std::vector<std::string> URL::pathComponents() const {
    std::vector<std::string> components;
    if (path_.empty()) return components;
    if (path_[0] == '/') components.emplace_back("/");
    std::size_t start = 0;
    // `start` may equal the size after a trailing slash; the search then finds nothing, the piece
    // is empty and the loop ends.
    while (start <= path_.size()) {
        const auto slash = path_.find('/', start);
        const auto end = slash == std::string::npos ? path_.size() : slash;
        if (end > start) components.push_back(decodedOrRaw(std::string_view(path_).substr(start, end - start)));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return components;
}

std::string URL::lastPathComponent() const {
    const auto components = pathComponents();
    // The root path gives "/", an empty path an empty string.
    return components.empty() ? std::string() : components.back();
}

std::string URL::pathExtension() const {
    const auto last = lastPathComponent();
    const auto dot = last.rfind('.');
    // A dot at the start or the end makes no extension: ".profile" and "a." have none, while
    // "a.tar.gz" has "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size() || last == "/") return {};
    return last.substr(dot + 1);
}

// Slashes in `component` are kept, so "a/b" adds two levels. A component that is empty or not
// UTF-8 leaves the URL as it is, and a query or fragment is carried over.
URL URL::appendingPathComponent(std::string_view component, bool isDirectory) const {
    auto encoded = addingPercentEncoding(component, URLCharacterSet::urlPathAllowed());
    if (!encoded || encoded->empty()) return *this;
    std::string path = path_;
    if (path.empty()) {
        // With an authority and no path, the component would otherwise become part of the host.
        if (hasAuthority_ && (*encoded)[0] != '/') path.push_back('/');
    } else if (path.back() != '/') {
        if ((*encoded)[0] != '/') path.push_back('/');
    } else if ((*encoded)[0] == '/') {
        // Both sides bring a slash, so one goes: "/a/" and "/b" give "/a/b".
        encoded->erase(0, 1);
    }
    path += *encoded;
    if (isDirectory && path.back() != '/') path.push_back('/');
    return withPath(std::move(path));
}

URL URL::appendingPathExtension(std::string_view pathExtension) const {
    // Taking "/" out of the set escapes it as "%2F", so an extension cannot add a path level.
    auto encoded = addingPercentEncoding(pathExtension, URLCharacterSet::urlPathAllowed().removing("/"));
    if (!encoded || encoded->empty()) return *this;
    // The directory slash is set aside and put back, so "/a/" with "txt" becomes "/a.txt/".
    const bool trailing = hasDirectoryPath() && path_.size() > 1;
    std::string path = trailing ? path_.substr(0, path_.size() - 1) : path_;
    // There is no name to extend: the path is empty, is the root, or ends in a doubled slash.
    if (path.empty() || path.back() == '/') return *this;
    path += "." + *encoded;
    if (trailing) path.push_back('/');
    return withPath(std::move(path));
}

// The result keeps the slash after the parent: both "/a/b" and "/a/b/" give "/a/". The root and an
// empty path stay as they are.
URL URL::deletingLastPathComponent() const {
    if (path_.empty() || path_ == "/") return *this;
    const std::string trimmed = stripTrailingSlash(path_);
    const auto slash = trimmed.rfind('/');
    // A single relative name lies in the current folder, which "./" names; an empty path would
    // point at the base document instead.
    if (slash == std::string::npos) return withPath("./");
    return withPath(trimmed.substr(0, slash + 1));
}

URL URL::deletingPathExtension() const {
    if (pathExtension().empty()) return *this;
    const bool trailing = hasDirectoryPath() && path_.size() > 1;
    std::string path = trailing ? path_.substr(0, path_.size() - 1) : path_;
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // `pathExtension` reads decoded text, but this search runs on the encoded path. In
    // "/d.x/a%2Etxt" the last raw dot belongs to the folder, and cutting there would remove the
    // file name.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return *this;
    path.erase(dot);
    if (trailing) path.push_back('/');
    return withPath(std::move(path));
}

URL URL::standardized() const {
    // Relative paths are left alone because removing dot segments would drop a leading "..":
    // "../a" would become "a".
    if (path_.empty() || path_[0] != '/') return *this;
    return withPath(removeDotSegments(path_));
}

URL URL::removingQueryAndFragment() const {
    URL copy = *this;
    copy.query_.reset();
    copy.fragment_.reset();
    copy.recompose();
    return copy;
}

// ---- URLComponents -----------------------------------------------------------------------

URLComponents::URLComponents(const URL& url)
    : scheme_(url.scheme_), path_(url.path_), query_(url.query_), fragment_(url.fragment_) {
    if (url.hasAuthority_) {
        host_ = url.host_;
        if (url.userInfo_) {
            const auto colon = url.userInfo_->find(':');
            // Without a colon `substr` runs to the end, so everything is the user. The pieces stay
            // encoded.
            user_ = url.userInfo_->substr(0, colon);
            if (colon != std::string::npos) password_ = url.userInfo_->substr(colon + 1);
        }
        // The port becomes a number here, so an empty one is dropped and ":080" is written back as
        // ":80".
        if (auto port = url.port()) port_ = port;
    }
}

std::optional<URLComponents> URLComponents::make(std::string_view text) {
    auto url = URL::make(text);
    if (!url) return std::nullopt;
    return URLComponents(*url);
}

// Joins the encoded parts, refusing combinations that would read differently once written. Unlike
// `URL::recompose`, it returns nothing in those cases and does not adjust the path.
std::optional<std::string> URLComponents::string() const {
    std::string text;
    if (scheme_) {
        if (!isValidScheme(*scheme_)) return std::nullopt;
        text += *scheme_ + ":";
    }
    // Any one of these parts calls for "//", even without a host: a port of 80 alone gives
    // "//:80".
    const bool hasAuthority = host_ || user_ || password_ || port_;
    if (hasAuthority) {
        text += "//";
        if (user_ || password_) {
            text += user_.value_or("");
            if (password_) text += ":" + *password_;
            text += "@";
        }
        text += host_.value_or("");
        if (port_) {
            if (*port_ < 0 || *port_ > 65535) return std::nullopt;
            text += ":" + std::to_string(*port_);
        }
        // The path would run into the host or port: "h" and "x" would read as the host "hx".
        if (!path_.empty() && path_[0] != '/') return std::nullopt;
    } else if (path_.starts_with("//")) {
        // Without an authority, "//x" would be read as the host "x".
        return std::nullopt;
    }
    text += path_;
    if (query_) text += "?" + *query_;
    if (fragment_) text += "#" + *fragment_;
    // Parsing the joined text catches what the parts do not show singly, such as an address that
    // is not IPv6 in brackets, a web scheme without a host, or text that is empty as a whole.
    if (!URL::make(text)) return std::nullopt;
    return text;
}

std::optional<URL> URLComponents::url() const {
    auto text = string();
    if (!text) return std::nullopt;
    return URL::make(*text);
}

std::optional<std::string> URLComponents::user() const {
    if (!user_) return std::nullopt;
    return decodedOrRaw(*user_);
}
void URLComponents::setUser(std::optional<std::string> user) {
    // ":" and "@" are escaped, so "a:b" is stored as "a%3Ab" and cannot be split into user and
    // password. Text that is not UTF-8 clears the user.
    user_ = user ? addingPercentEncoding(*user, URLCharacterSet::urlUserAllowed()) : std::nullopt;
}
std::optional<std::string> URLComponents::password() const {
    if (!password_) return std::nullopt;
    return decodedOrRaw(*password_);
}
void URLComponents::setPassword(std::optional<std::string> password) {
    password_ = password ? addingPercentEncoding(*password, URLCharacterSet::urlPasswordAllowed()) : std::nullopt;
}

std::optional<std::string> URLComponents::host() const {
    if (!host_) return std::nullopt;
    // The size test matters for a host of just "[" or "]", where one character could serve as both
    // ends and `size() - 2` would wrap around.
    if (host_->size() >= 2 && host_->front() == '[' && host_->back() == ']') return host_->substr(1, host_->size() - 2);
    return decodedOrRaw(*host_);
}

// A colon marks an IP literal, which gets brackets if it has none: "::1" becomes "[::1]". It is
// not checked here, so "h:80" becomes "[h:80]" and only `string` then fails.
void URLComponents::setHost(std::optional<std::string> host) {
    if (!host) {
        host_.reset();
    } else if (host->find(':') != std::string::npos) {
        host_ = host->starts_with("[") ? *host : "[" + *host + "]";
    } else {
        // Brackets are taken out of the set, so a stray one in a name is escaped and not read as
        // the start of an address.
        host_ = addingPercentEncoding(*host, URLCharacterSet::urlHostAllowed().removing(":[]"));
    }
}

// Keeps a trailing slash, unlike `URL::path`.
std::string URLComponents::path() const { return decodedOrRaw(path_); }
void URLComponents::setPath(std::string_view path) {
    // Text that is not UTF-8 gives an empty path, since the path is not optional.
    path_ = addingPercentEncoding(path, URLCharacterSet::urlPathAllowed()).value_or(std::string());
}

std::optional<std::string> URLComponents::query() const {
    if (!query_) return std::nullopt;
    return decodedOrRaw(*query_);
}
void URLComponents::setQuery(std::optional<std::string> query) {
    // Takes the whole query as plain text: "&" and "=" stay as separators and "%" becomes "%25".
    // To put those separators inside a value, use `setQueryItems`.
    query_ = query ? addingPercentEncoding(*query, URLCharacterSet::urlQueryAllowed()) : std::nullopt;
}

std::optional<std::string> URLComponents::fragment() const {
    if (!fragment_) return std::nullopt;
    return decodedOrRaw(*fragment_);
}
void URLComponents::setFragment(std::optional<std::string> fragment) {
    fragment_ = fragment ? addingPercentEncoding(*fragment, URLCharacterSet::urlFragmentAllowed()) : std::nullopt;
}

// No query gives nothing, while an empty query gives an empty list. "a=1&b&c=" gives "a" with "1",
// "b" without a value and "c" with an empty value; "a&&b" has a nameless item in the middle.
std::optional<std::vector<URLQueryItem>> URLComponents::percentEncodedQueryItems() const {
    if (!query_) return std::nullopt;
    std::vector<URLQueryItem> items;
    if (query_->empty()) return items;
    std::size_t start = 0;
    for (;;) {
        const auto amp = query_->find('&', start);
        const std::string_view item =
            std::string_view(*query_).substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        const auto equals = item.find('=');
        if (equals == std::string_view::npos) {
            items.push_back({std::string(item), std::nullopt});
        } else {
            // Only the first "=" separates, so "a=b=c" has the name "a" and the value "b=c".
            items.push_back({std::string(item.substr(0, equals)), std::string(item.substr(equals + 1))});
        }
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return items;
}

// Decodes after splitting, so "%26" and "%3D" inside a value are not taken for separators. A "+"
// stays a plus sign.
std::optional<std::vector<URLQueryItem>> URLComponents::queryItems() const {
    auto items = percentEncodedQueryItems();
    if (!items) return std::nullopt;
    for (auto& item : *items) {
        item.name = decodedOrRaw(item.name);
        if (item.value) item.value = decodedOrRaw(*item.value);
    }
    return items;
}

// Names and values are joined as given; the caller must have encoded them, as an "&" left in a
// value would split the item. An empty list sets an empty query, which is written as a bare "?",
// while no list removes the query.
void URLComponents::setPercentEncodedQueryItems(const std::optional<std::vector<URLQueryItem>>& items) {
    if (!items) {
        query_.reset();
        return;
    }
    std::string query;
    for (std::size_t i = 0; i < items->size(); ++i) {
        if (i > 0) query.push_back('&');
        query += (*items)[i].name;
        if ((*items)[i].value) query += "=" + *(*items)[i].value;
    }
    query_ = std::move(query);
}

void URLComponents::setQueryItems(const std::optional<std::vector<URLQueryItem>>& items) {
    if (!items) {
        query_.reset();
        return;
    }
    // These characters are legal in a query but would change the items: "&" and "=" separate them,
    // and form decoders commonly read "+" as a space. The value "a&b+c" is written "a%26b%2Bc".
    static const URLCharacterSet itemAllowed = URLCharacterSet::urlQueryAllowed().removing("&=+");
    std::vector<URLQueryItem> encoded;
    encoded.reserve(items->size());
    for (const auto& item : *items) {
        URLQueryItem out;
        // A name or value that is not UTF-8 becomes empty text, and the item keeps its place in
        // the list.
        out.name = addingPercentEncoding(item.name, itemAllowed).value_or(std::string());
        if (item.value) out.value = addingPercentEncoding(*item.value, itemAllowed).value_or(std::string());
        encoded.push_back(std::move(out));
    }
    setPercentEncodedQueryItems(encoded);
}

} // namespace kestrevane::platform
