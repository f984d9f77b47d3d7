#pragma once
// URLs as values: parsing, file URLs, path editing, relative resolution, component editing
// with query items, and percent-encoding.
//
// Contract:
// - `URL::make(text)` accepts an RFC 3986 URI reference (absolute, like
//   "https://127.0.0.1:8443/v2/feed?x=1#top", or relative, like "../a?b") written only with
//   the characters a URL may hold: ASCII letters, digits, "-._~", the delimiters
//   ":/?#[]@!$&'()*+,;=" in their places, and "%" followed by two hexadecimal digits.
//   Anything else (spaces, non-ASCII bytes, a stray "%", "[" outside an IPv6 host, a port
//   that is not a number up to 65535, a second "#", the empty text) gives std::nullopt.
//   The text is kept as given: `absoluteString()` of a parsed URL is the text itself.
// - `URL::make(text, base)` resolves a reference against an absolute base (RFC 3986
//   section 5, dot segments removed); nullopt when either is invalid, `base` has no
//   scheme, or the result would be an http(s) address without a host.
// - An http or https URL always has a host ("https:/x" and "https://" are no URLs).
// - Accessors follow the platform: `host()`, `user()`, `password()` and `path()` are
//   percent-decoded; `query()` and `fragment()` are given as written. `path()` drops a
//   trailing "/" (except for the root path "/").
// - Path editing keeps the query and fragment. A URL is equal to another when their texts
//   are equal.
#include <bitset>
#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrevane::platform {

/// A set of ASCII characters left as they are by percent-encoding. Every other byte
/// (including every byte of a non-ASCII character) is encoded.
class URLCharacterSet {
public:
    URLCharacterSet() = default;
    /// The set of the given ASCII characters (non-ASCII bytes are ignored).
    explicit URLCharacterSet(std::string_view characters);

    /// Letters, digits, "-._~", the sub-delimiters "!$&'()*+,;=" and ":@/?".
    static const URLCharacterSet& urlQueryAllowed();
    /// Same as the query set.
    static const URLCharacterSet& urlFragmentAllowed();
    /// Letters, digits, "-._~", "!$&'()*+,=" (no ";"), ":@/".
    static const URLCharacterSet& urlPathAllowed();
    /// Letters, digits, "-._~", the sub-delimiters, ":[]".
    static const URLCharacterSet& urlHostAllowed();
    /// Letters, digits, "-._~" and the sub-delimiters.
    static const URLCharacterSet& urlUserAllowed();
    static const URLCharacterSet& urlPasswordAllowed();
    /// ASCII letters and digits.
    static const URLCharacterSet& alphanumerics();

    bool contains(char c) const;
    URLCharacterSet inserting(std::string_view characters) const;
    URLCharacterSet removing(std::string_view characters) const;
    URLCharacterSet unionWith(const URLCharacterSet& other) const;

    friend bool operator==(const URLCharacterSet&, const URLCharacterSet&) = default;

private:
    std::bitset<128> bits_;
};

/// Encodes every UTF-8 byte of `text` that is not in `allowed` as "%" and two upper-case
/// hexadecimal digits. nullopt when `text` is not valid UTF-8.
std::optional<std::string> addingPercentEncoding(std::string_view text, const URLCharacterSet& allowed);
/// Decodes "%XX" sequences. nullopt when a "%" is not followed by two hexadecimal digits
/// or the decoded bytes are not valid UTF-8.
std::optional<std::string> removingPercentEncoding(std::string_view text);

/// One item of a query: "name=value", or "name" alone (no value).
struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;

    friend bool operator==(const URLQueryItem&, const URLQueryItem&) = default;
};

class URLComponents;

class URL {
public:
    /// Parses a URI reference; nullopt when invalid (see the contract above).
    static std::optional<URL> make(std::string_view text);
    /// Parses `text` and resolves it against the absolute URL `base`.
    static std::optional<URL> make(std::string_view text, const URL& base);
    /// Parses `text` as an "http" or "https" address; nullopt for any other scheme. Addresses
    /// that come from outside and are fetched go through this, so no "file:" one reaches the
    /// transfer library.
    static std::optional<URL> makeWeb(std::string_view text);
    /// A "file://" URL for a file-system path; a relative path is taken from the current
    /// directory. With `isDirectory` the URL ends in "/". Characters outside the path set
    /// are percent-encoded.
    static URL fileURL(std::string_view path, bool isDirectory = false);

    /// The whole text of the URL.
    const std::string& absoluteString() const { return text_; }
    /// Same as absoluteString() (the platform's `relativeString` of an absolute URL).
    const std::string& string() const { return text_; }
    /// True when the URL has a scheme.
    bool isAbsolute() const { return scheme_.has_value(); }

    std::optional<std::string> scheme() const { return scheme_; }
    /// The host, percent-decoded; an IPv6 address without its brackets. nullopt when the
    /// URL has no authority.
    std::optional<std::string> host() const;
    std::optional<int> port() const;
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    /// The decoded path without a trailing "/" (the root path stays "/").
    std::string path() const;
    /// The path as written in the URL (percent-encoded, trailing "/" kept).
    const std::string& percentEncodedPath() const { return path_; }
    std::optional<std::string> query() const { return query_; }
    std::optional<std::string> fragment() const { return fragment_; }

    /// True for the "file" scheme (any letter case).
    bool isFileURL() const;
    /// True when the path ends in "/".
    bool hasDirectoryPath() const;
    /// The decoded path components; "/" first for an absolute path.
    std::vector<std::string> pathComponents() const;
    /// The last path component ("/" for the root path, "" for an empty path).
    std::string lastPathComponent() const;
    /// The text after the last "." of the last component; "" when there is none (a name
    /// that starts with its only dot, like ".profile", has no extension).
    std::string pathExtension() const;

    /// The URL with `component` added as a path component ("/" inserted as needed;
    /// characters outside the path set encoded; "/" inside the component kept).
    URL appendingPathComponent(std::string_view component, bool isDirectory = false) const;
    URL appendingPathExtension(std::string_view pathExtension) const;
    /// The URL of the parent: the path up to and including the "/" before the last
    /// component. The root path and an empty path stay as they are.
    URL deletingLastPathComponent() const;
    URL deletingPathExtension() const;
    /// The URL with "." and ".." segments removed from its path.
    URL standardized() const;
    /// The URL without its query and fragment.
    URL removingQueryAndFragment() const;

    friend bool operator==(const URL& a, const URL& b) { return a.text_ == b.text_; }
    friend std::strong_ordering operator<=>(const URL& a, const URL& b) { return a.text_ <=> b.text_; }

private:
    friend class URLComponents;
    URL() = default;
    static std::optional<URL> parse(std::string_view text);
    void recompose();
    URL withPath(std::string path) const;

    std::string text_;
    std::optional<std::string> scheme_;
    bool hasAuthority_ = false;
    std::optional<std::string> userInfo_; // as written, before "@"
    std::string host_;                    // as written, IPv6 with brackets
    std::optional<std::string> port_;     // digits as written (may be empty)
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

/// Editable parts of a URL. Setters of the decoded forms percent-encode with the matching
/// character set; the percent-encoded setters store their text as given and `url()` checks
/// it.
class URLComponents {
public:
    URLComponents() = default;
    explicit URLComponents(const URL& url);
    /// nullopt when `text` is not a valid URL.
    static std::optional<URLComponents> make(std::string_view text);

    /// The URL of the parts; nullopt when they form no valid URL (for example a host with
    /// a path that does not start with "/").
    std::optional<URL> url() const;
    std::optional<std::string> string() const;

    std::optional<std::string> scheme() const { return scheme_; }
    void setScheme(std::optional<std::string> scheme) { scheme_ = std::move(scheme); }
    std::optional<std::string> user() const;
    void setUser(std::optional<std::string> user);
    std::optional<std::string> password() const;
    void setPassword(std::optional<std::string> password);
    /// Decoded; an IPv6 address without brackets.
    std::optional<std::string> host() const;
    /// An IPv6 address may be given with or without brackets.
    void setHost(std::optional<std::string> host);
    std::optional<int> port() const { return port_; }
    void setPort(std::optional<int> port) { port_ = port; }
    std::string path() const;
    void setPath(std::string_view path);
    std::optional<std::string> query() const;
    void setQuery(std::optional<std::string> query);
    std::optional<std::string> fragment() const;
    void setFragment(std::optional<std::string> fragment);

    std::optional<std::string> percentEncodedUser() const { return user_; }
    void setPercentEncodedUser(std::optional<std::string> user) { user_ = std::move(user); }
    std::optional<std::string> percentEncodedPassword() const { return password_; }
    void setPercentEncodedPassword(std::optional<std::string> password) { password_ = std::move(password); }
    std::optional<std::string> percentEncodedHost() const { return host_; }
    void setPercentEncodedHost(std::optional<std::string> host) { host_ = std::move(host); }
    const std::string& percentEncodedPath() const { return path_; }
    void setPercentEncodedPath(std::string path) { path_ = std::move(path); }
    std::optional<std::string> percentEncodedQuery() const { return query_; }
    void setPercentEncodedQuery(std::optional<std::string> query) { query_ = std::move(query); }
    std::optional<std::string> percentEncodedFragment() const { return fragment_; }
    void setPercentEncodedFragment(std::optional<std::string> fragment) { fragment_ = std::move(fragment); }

    /// The query split at "&" into items, in order, decoded; an item without "=" has no
    /// value. nullopt when there is no query; empty for an empty query. "+" is not a space.
    std::optional<std::vector<URLQueryItem>> queryItems() const;
    /// Replaces the query; names and values are encoded with the query set less "&", "="
    /// and "+". nullopt removes the query; an empty list leaves an empty query ("?").
    void setQueryItems(const std::optional<std::vector<URLQueryItem>>& items);
    /// The items as written, not decoded.
    std::optional<std::vector<URLQueryItem>> percentEncodedQueryItems() const;
    /// Items whose names and values are already encoded.
    void setPercentEncodedQueryItems(const std::optional<std::vector<URLQueryItem>>& items);

    friend bool operator==(const URLComponents&, const URLComponents&) = default;

private:
    std::optional<std::string> scheme_;
    std::optional<std::string> user_;
    std::optional<std::string> password_;
    std::optional<std::string> host_;
    std::optional<int> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

} // namespace kestrevane::platform

template <>
struct std::hash<kestrevane::platform::URL> {
    std::size_t operator()(const kestrevane::platform::URL& url) const noexcept {
        return std::hash<std::string>{}(url.absoluteString());
    }
};
