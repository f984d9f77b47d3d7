/*
 * Gives the engine interface its do-nothing behaviour, which doubles as the headless engine, and
 * chooses the engine for a new web view. `make` tries the installed factory, then the built-in
 * engine, then falls back to this base class, so it does not return null.
 */
#include "KestrevaneSDK/platform/web/WebEngine.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/web/WebKitEngine.h"

namespace kestrevane::platform {

namespace {
std::mutex& factoryMutex() {
    static std::mutex mutex;
    return mutex;
}
WebEngine::Factory& installedFactory() {
    // Allocated once and not destroyed, so it can still be used while other statics are torn down
    // at exit.
    static auto& factory = *new WebEngine::Factory();
    return factory;
}
} // namespace

void WebEngine::attach(WebView&) {}

void WebEngine::load(WebView&, const WebViewLoad&) {}

void WebEngine::startLoading(WebView&, const WebViewLoad&) {}

void WebEngine::stopLoading(WebView&) {}

void WebEngine::evaluateJavaScript(WebView&, const std::string&, JavaScriptCompletion completion) {
    if (completion) completion(nullptr, std::nullopt);
}

void WebEngine::takeSnapshot(WebView&, SnapshotCompletion completion) {
    if (completion) completion(std::nullopt, WebError::noSnapshot());
}

void WebEngine::tap(WebView&, double, double) {}

std::shared_ptr<WebEngine> WebEngine::make() {
    Factory factory;
    {
        // The factory is copied under the lock but called after it is released: a factory that
        // calls `setFactory` would otherwise deadlock on this non-recursive mutex.
        std::lock_guard lock(factoryMutex());
        factory = installedFactory();
    }
    if (factory)
        if (auto engine = factory()) return engine;
    if (auto engine = makeBuiltInWebEngine()) return engine;
    return std::make_shared<WebEngine>();
}

void WebEngine::setFactory(Factory factory) {
    std::lock_guard lock(factoryMutex());
    installedFactory() = std::move(factory);
}

} // namespace kestrevane::platform
