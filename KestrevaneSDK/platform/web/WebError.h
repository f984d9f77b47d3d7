#pragma once
// An error a web view reports (a failed navigation, a script evaluation) or a URL-scheme task
// fails with: a domain, a code and a description, as the platform's error objects carry.
#include <cstddef>
#include <string>

#include "KestrevaneSDK/platform/foundation/URL.h"

namespace kestrevane::platform {

struct WebError {
    std::string domain;
    long code = 0;
    std::string localizedDescription;

    /// A navigation cancelled by a new load or `stopLoading` (URL-loading domain, -999).
    static WebError cancelled();
    /// A navigation the policy decision cancelled (web-kit domain, 102).
    static WebError frameLoadInterrupted();
    /// A file URL whose file does not exist (URL-loading domain, -1100).
    static WebError fileDoesNotExist(const URL& url);
    /// A file URL outside the folder the load allowed reading (URL-loading domain, -1102).
    static WebError noPermissionsToReadFile(const URL& url);
    /// A snapshot the engine could not take (web-kit domain, 1).
    static WebError noSnapshot(std::string reason = "The page could not be drawn");
    /// A script that threw, or did not compile (web-kit domain, 4, the script's message).
    static WebError javaScriptException(std::string message);
    /// A script whose answer is longer than `limit` (web-kit domain, 5, as an answer of a type
    /// the engine cannot hand over).
    static WebError answerTooLarge(std::size_t limit);
    /// A navigation to a URL the engine cannot load (URL-loading domain, -1002).
    static WebError unsupportedURL(const URL& url);
    /// An error of the application's own handed to the web view (a URL-scheme task failing
    /// with it), as the platform bridges an error enumeration: the domain is the type's
    /// qualified name ("<Module>.<Type>"), the code the case's position in its declaration
    /// (from 0) and the description the case's message.
    static WebError bridged(std::string domain, long code, std::string description);

    friend bool operator==(const WebError&, const WebError&) = default;
};

} // namespace kestrevane::platform
