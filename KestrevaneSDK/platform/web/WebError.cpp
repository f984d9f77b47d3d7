/*
 * Builds the errors a web view reports, each with a fixed domain and code except `bridged`, whose
 * caller supplies both. Equality covers the description too, so two missing-file errors for
 * different URLs differ.
 */
#include "KestrevaneSDK/platform/web/WebError.h"

namespace kestrevane::platform {

WebError WebError::cancelled() { return {"NSURLErrorDomain", -999, "cancelled"}; }

WebError WebError::frameLoadInterrupted() { return {"WebKitErrorDomain", 102, "Frame load interrupted"}; }

WebError WebError::fileDoesNotExist(const URL& url) {
    return {"NSURLErrorDomain", -1100, "The file does not exist: " + url.absoluteString()};
}

WebError WebError::noPermissionsToReadFile(const URL& url) {
    return {"NSURLErrorDomain", -1102, "The file is outside the folder the load may read: " + url.absoluteString()};
}

WebError WebError::noSnapshot(std::string reason) { return {"WKErrorDomain", 1, std::move(reason)}; }

WebError WebError::javaScriptException(std::string message) {
    return {"WKErrorDomain", 4, "A JavaScript exception occurred: " + message};
}

WebError WebError::answerTooLarge(std::size_t limit) {
    // The limit is written into the text: `WebEngine::maximumAnswerLength`, 4 << 20, reads as
    // 4194304 characters.
    return {"WKErrorDomain", 5, "The script's answer is longer than " + std::to_string(limit) + " characters, the limit of an answer"};
}

WebError WebError::unsupportedURL(const URL& url) {
    return {"NSURLErrorDomain", -1002, "unsupported URL: " + url.absoluteString()};
}

WebError WebError::bridged(std::string domain, long code, std::string description) {
    // The arguments are taken by value and moved in, so a caller giving up its strings pays for no
    // copy.
    return {std::move(domain), code, std::move(description)};
}

} // namespace kestrevane::platform
