#include "KestrevaneSDK/platform/web/WebEngine.h"

#include <mutex>

namespace kestrevane::platform {

namespace {
std::mutex& factoryMutex() {
    static std::mutex mutex;
    return mutex;
}
WebEngine::Factory& installedFactory() {
    static auto& factory = *new WebEngine::Factory();
    return factory;
}
} // namespace

void WebEngine::load(WebView&, const WebViewLoad&) {}

void WebEngine::evaluateJavaScript(WebView&, const std::string&, JavaScriptCompletion completion) {
    if (completion) completion(nullptr, std::nullopt);
}

std::shared_ptr<WebEngine> WebEngine::make() {
    Factory factory;
    {
        std::lock_guard lock(factoryMutex());
        factory = installedFactory();
    }
    if (factory)
        if (auto engine = factory()) return engine;
    return std::make_shared<WebEngine>();
}

void WebEngine::setFactory(Factory factory) {
    std::lock_guard lock(factoryMutex());
    installedFactory() = std::move(factory);
}

} // namespace kestrevane::platform
