#pragma once
// The engine behind a web view: what loads its pages and runs their scripts. Each web view
// makes its engine when it is created, with the process's engine factory. The headless
// engine shows nothing, answers every script with null and takes no snapshot; a build with a
// real engine (see WebKitEngine.h) uses that one unless the host installs another factory. An
// engine reports what the page does through the web view's engine side (see WebView.h). Main
// thread only.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/web/WebError.h"
#include "KestrevaneSDK/platform/web/WebViewLoad.h"

namespace kestrevane::platform {

class WebView;

class WebEngine {
public:
    /// Gets the script's result, handed on without a copy.
    using JavaScriptCompletion = std::function<void(nlohmann::json result, std::optional<WebError> error)>;
    using Factory = std::function<std::shared_ptr<WebEngine>()>;
    /// A PNG image of the page, or the error that kept the engine from drawing it.
    using SnapshotCompletion = std::function<void(const std::optional<Data>& png, const std::optional<WebError>& error)>;

    /// The longest answer a script's completion gets, counted as
    /// `ScriptMessage::maximumBodyLength` counts a body: a longer one arrives as an error
    /// (`WebError::answerTooLarge`) and is never converted.
    static constexpr std::size_t maximumAnswerLength = std::size_t{4} << 20;

    virtual ~WebEngine() = default;

    /// The view was created with this engine (its configuration is in place). Once, first.
    virtual void attach(WebView& view);
    /// The view started a navigation for `load`: a load call, a reload or a followed link.
    virtual void load(WebView& view, const WebViewLoad& load);
    /// The navigation's policy allowed it and its file checks passed: the page itself loads
    /// now. The engine reports its end through the view's engine side.
    virtual void startLoading(WebView& view, const WebViewLoad& load);
    /// The navigation in progress was cancelled (`stopLoading`, or a new load replacing it).
    virtual void stopLoading(WebView& view);
    /// Runs `script` in the page. A given `completion` must be called exactly once, from any
    /// thread; the view hands the result to its caller on a later turn of the main queue.
    /// Empty when the caller wants no result: the engine then makes nothing of the answer.
    virtual void evaluateJavaScript(WebView& view, const std::string& script, JavaScriptCompletion completion);
    /// Draws the page as shown, at the view's size. `completion` is called exactly once, from
    /// any thread. The headless engine fails (it draws nothing).
    virtual void takeSnapshot(WebView& view, SnapshotCompletion completion);
    /// A finger tapped the page at `x`, `y` (the view's points, finite, inside its bounds): the
    /// page gets it as its own pointer press, release and click there. The headless engine
    /// does nothing.
    virtual void tap(WebView& view, double x, double y);

    /// A new engine from the installed factory, else the build's real engine where it can
    /// run, else the headless engine.
    static std::shared_ptr<WebEngine> make();
    /// The factory web views created from now on use; empty restores the default.
    static void setFactory(Factory factory);
};

} // namespace kestrevane::platform
