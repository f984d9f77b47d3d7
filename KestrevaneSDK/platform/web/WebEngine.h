#pragma once
// The engine behind a web view: what loads its pages and runs their scripts. Each web view
// makes its engine when it is created, with the process's engine factory. The default engine
// (a headless host has none) shows nothing and answers every script with null. An engine
// reports what the page does through the web view's engine side (see WebView.h). Main thread
// only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/web/WebError.h"
#include "KestrevaneSDK/platform/web/WebViewLoad.h"

namespace kestrevane::platform {

class WebView;

class WebEngine {
public:
    using JavaScriptCompletion = std::function<void(const nlohmann::json& result, const std::optional<WebError>& error)>;
    using Factory = std::function<std::shared_ptr<WebEngine>()>;

    virtual ~WebEngine() = default;

    /// The view started a navigation for `load`: a load call, a reload or a followed link.
    virtual void load(WebView& view, const WebViewLoad& load);
    /// Runs `script` in the page. A given `completion` must be called exactly once, from any
    /// thread; the view hands the result to its caller on a later turn of the main queue.
    /// Empty when the caller wants no result.
    virtual void evaluateJavaScript(WebView& view, const std::string& script, JavaScriptCompletion completion);

    /// A new engine from the installed factory, else the default engine.
    static std::shared_ptr<WebEngine> make();
    /// The factory web views created from now on use; empty restores the default engine.
    static void setFactory(Factory factory);
};

} // namespace kestrevane::platform
