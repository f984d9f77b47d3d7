#pragma once
// Renders a ready message's page out of sight before its reader comes on screen: the content
// view's web view moves into a transparent window of its own until the content view reports
// the slide loaded (`IAMRenderReady`) or a failure (`IAMRenderFailure`), then moves back,
// pinned to the content view's edges, and the outcome goes to the reader's render-finished
// step.
//
// What the reader may rely on:
// - The outcome arrives exactly once, on the main queue: success "ok"; a failure with the
//   content view's text; "Web view not found" at once when the content view has no web view
//   (then no window is made); a failure when the page neither renders nor fails within
//   `renderTimeout` seconds on the clock; or `abandon()`, when the reader goes mid-render.
// - After any outcome the window is hidden and released and the content view's render
//   callbacks are empty, so a later render report does nothing.
// - The preloader is kept alive by the callbacks it installs (and, weakly, by the reader);
//   the reader is held weakly.
// Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "KestrevaneSDK/platform/foundation/Result.h"

namespace kestrevane {

namespace platform {
class WebView;
class Window;
}

class IAMContentView;
class IAMessage;
class IAMReader;

/// A render that did not finish; the text says why.
struct PreloadError {
    enum class Kind { webViewError };
    Kind kind = Kind::webViewError;
    std::string text;
    bool operator==(const PreloadError&) const = default;
};

/// The description a failure is reported with.
std::string description(const PreloadError& error);

class IAMContentPreloader : public std::enable_shared_from_this<IAMContentPreloader> {
public:
    using Outcome = Result<std::string, PreloadError>;
    using BoolCompletion = std::function<void(bool)>;

    /// How long a page may take to render out of sight, in seconds on the clock.
    static constexpr double renderTimeout = 15;
    static constexpr const char* webViewMissingText = "Web view not found";
    static constexpr const char* timeoutText = "The message page did not render in time";
    static constexpr const char* abandonedText = "The message reader closed before the page rendered";

    static std::shared_ptr<IAMContentPreloader> create();

    /// Starts the render; see above.
    void preload(const std::shared_ptr<IAMContentView>& contentView, const std::shared_ptr<IAMReader>& reader,
                 const std::shared_ptr<IAMessage>& message, BoolCompletion completion);
    /// The reader went mid-render: the render ends as failed and its window goes.
    void abandon();

    /// The off-screen window while the page renders (nullptr otherwise).
    const std::shared_ptr<platform::Window>& preloadWindow() const { return preloadWindow_; }

    struct Token {
    private:
        Token() = default;
        friend class IAMContentPreloader;
    };
    explicit IAMContentPreloader(Token) {}

private:
    static std::shared_ptr<platform::Window> makePreloadWindow();
    static void restoreWebView(const std::shared_ptr<platform::WebView>& webView,
                               const std::shared_ptr<IAMContentView>& into);
    void renderReady();
    void renderFailed(const std::string& text);
    void cleanUp();

    std::weak_ptr<IAMContentView> contentView_;
    std::shared_ptr<platform::WebView> webView_;
    std::shared_ptr<platform::Window> preloadWindow_;
    std::function<void(Outcome)> preloadComplete_;
};

} // namespace kestrevane
