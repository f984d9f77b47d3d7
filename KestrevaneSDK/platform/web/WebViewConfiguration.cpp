/*
 * Decides which URL schemes can have a handler of their own and keeps those handlers. Names are
 * lowered before they are checked, stored or looked up, so "App" and "app" share one entry. A
 * registration passes the null, syntax, built-in and duplicate checks in that order; the first
 * that fails records its reason and leaves the table as it was.
 */
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"

#include <array>
#include <cctype>

namespace kestrevane::platform {

namespace {

std::string lowered(const std::string& text) {
    std::string out = text;
    // The cast to unsigned char is needed because `tolower` is undefined for negative values,
    // which a plain char can hold.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isValidScheme(const std::string& scheme) {
    // A letter must come first: "my-app" passes, while "1app" fails here and "my_app" fails in the
    // loop.
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
    for (char c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

} // namespace

WebViewConfiguration::WebViewConfiguration() : userContentController_(UserContentController::create()) {}

void WebViewConfiguration::setUserContentController(std::shared_ptr<UserContentController> controller) {
    // With the constructor, this keeps the controller non-null, so callers can dereference it
    // without a check.
    userContentController_ = controller ? std::move(controller) : UserContentController::create();
}

bool WebViewConfiguration::handlesURLScheme(const std::string& scheme) {
    static const std::array<const char*, 9> builtIn = {"http", "https", "file", "about", "data",
                                                       "blob", "javascript", "ws", "wss"};
    const std::string name = lowered(scheme);
    for (const char* each : builtIn) {
        if (name == each) return true;
    }
    return false;
}

bool WebViewConfiguration::setURLSchemeHandler(std::shared_ptr<URLSchemeHandler> handler, const std::string& scheme) {
    const std::string name = lowered(scheme);
    if (!handler) {
        refusedSchemes_.push_back("A null handler cannot serve the scheme '" + scheme + "'");
        return false;
    }
    if (!isValidScheme(name)) {
        refusedSchemes_.push_back("'" + scheme + "' is not a valid URL scheme");
        return false;
    }
    if (handlesURLScheme(name)) {
        refusedSchemes_.push_back("'" + scheme + "' is a URL scheme that the web view handles natively");
        return false;
    }
    if (schemeHandlers_.count(name)) {
        refusedSchemes_.push_back("URL scheme '" + scheme + "' already has a registered URL scheme handler");
        return false;
    }
    schemeHandlers_[name] = std::move(handler);
    return true;
}

std::shared_ptr<URLSchemeHandler> WebViewConfiguration::urlSchemeHandler(const std::string& scheme) const {
    auto it = schemeHandlers_.find(lowered(scheme));
    return it == schemeHandlers_.end() ? nullptr : it->second;
}

std::vector<std::string> WebViewConfiguration::registeredURLSchemes() const {
    std::vector<std::string> schemes;
    // The map iterates in key order, which is what makes the result sorted.
    for (const auto& [name, handler] : schemeHandlers_) schemes.push_back(name);
    return schemes;
}

} // namespace kestrevane::platform
