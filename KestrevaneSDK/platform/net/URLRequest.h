#pragma once
// A URL request: what a URL session sends.
//
// `timeoutInterval` is an idle time-out in seconds: the request fails with
// `URLError::Code::timedOut` when no byte moves for that long (the session may set a
// shorter one). `cachePolicy` is carried for callers; no response cache exists, so every
// policy loads from the network.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/net/HTTPHeaders.h"

namespace kestrevane::platform {

/// One piece of a request body sent from parts: bytes held here, or the content of a file that
/// is read while the request is sent (never held whole in memory).
struct URLRequestBodyPart {
    enum class Kind { bytes, file };
    Kind kind = Kind::bytes;
    Data bytes;
    /// For `file`: the file's path.
    std::string filePath;

    static URLRequestBodyPart data(Data bytes) { return {Kind::bytes, std::move(bytes), {}}; }
    static URLRequestBodyPart data(std::string_view text) { return data(Data(text.begin(), text.end())); }
    static URLRequestBodyPart file(std::string path) { return {Kind::file, {}, std::move(path)}; }

    friend bool operator==(const URLRequestBodyPart&, const URLRequestBodyPart&) = default;
};

struct URLRequest {
    enum class CachePolicy {
        useProtocolCachePolicy = 0,
        reloadIgnoringLocalCacheData = 1,
        returnCacheDataElseLoad = 2,
        returnCacheDataDontLoad = 3,
        reloadIgnoringLocalAndRemoteCacheData = 4,
        reloadRevalidatingCacheData = 5,
    };

    explicit URLRequest(URL url, CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy,
                        double timeoutInterval = 60)
        : url(std::move(url)), cachePolicy(cachePolicy), timeoutInterval(timeoutInterval) {}

    URL url;
    CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy;
    double timeoutInterval = 60;
    /// "GET" unless set; sent as given.
    std::string httpMethod = "GET";
    /// Sent in this order. A field whose name or value holds a line break or NUL is not sent.
    HTTPHeaders allHTTPHeaderFields;
    /// Absent: no body.
    std::optional<Data> httpBody;
    /// A body sent from these parts in order, with its length stated up front; replaces
    /// `httpBody` when both are set. The length of each file is taken when the transfer starts:
    /// a file that cannot be opened then fails the task with `cannotOpenFile`, and one that
    /// shrinks while it is sent fails it with `cannotOpenFile` too (a grown file sends only
    /// its first bytes).
    std::optional<std::vector<URLRequestBodyPart>> httpBodyParts;

    std::optional<std::string> value(std::string_view field) const { return allHTTPHeaderFields.value(field); }
    /// Sets or replaces a field; nullopt removes it.
    void setValue(std::optional<std::string> value, std::string_view field) {
        allHTTPHeaderFields.setValue(std::move(value), field);
    }
    void addValue(std::string value, std::string_view field) { allHTTPHeaderFields.addValue(std::move(value), field); }

    friend bool operator==(const URLRequest&, const URLRequest&) = default;
};

inline int rawValue(URLRequest::CachePolicy policy) { return static_cast<int>(policy); }

} // namespace kestrevane::platform
