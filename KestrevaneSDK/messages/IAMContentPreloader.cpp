/*
 * Borrows a content view's web view for one render and hands a single outcome back to the reader.
 * Four sources can end the render: the two callbacks put on the content view, a timer and
 * `abandon()`. They meet in `renderReady` or `renderFailed`, which move `preloadComplete_` out,
 * clear the shared state through `cleanUp` and then call it. Whichever source comes first takes
 * the closure; later ones find it empty and report nothing.
 */
#include "KestrevaneSDK/messages/IAMContentPreloader.h"

#include "KestrevaneSDK/core/ConfigurationCheck.h"
#include "KestrevaneSDK/messages/IAMContentView.h"
#include "KestrevaneSDK/messages/IAMReader.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/platform/web/WebView.h"

namespace kestrevane {

std::string description(const PreloadError& error) {
    return "The in-app message could not be rendered: " + error.text;
}

std::shared_ptr<IAMContentPreloader> IAMContentPreloader::create() {
    // `shared_from_this` needs a shared owner; since `Token` can be made by this class alone,
    // instances start out in a shared_ptr.
    return std::make_shared<IAMContentPreloader>(Token{});
}

void IAMContentPreloader::preload(const std::shared_ptr<IAMContentView>& contentView,
                                  const std::shared_ptr<IAMReader>& reader, const std::shared_ptr<IAMessage>& message,
                                  BoolCompletion completion) {
    std::weak_ptr<IAMReader> weakReader = reader;

    if (!contentView || !contentView->webView()) {
        // Nothing to render: the window is not made.
        if (auto strong = weakReader.lock()) {
            const std::string text = description(PreloadError{PreloadError::Kind::webViewError, webViewMissingText});
            platform::MainQueue::shared().async([text] { sendFailureEvent(text, FailureKind::inAppMessageFailure); });
            strong->clean();
        }
        // Runs before `preload` returns, unlike the failure event above, which waits for the main
        // queue.
        if (completion) completion(false);
        return;
    }

    // `mutable` lets the completion be moved on to the reader, which spends it, so the closure is
    // good for one call. With the reader gone the completion gets false, even after a successful
    // render.
    preloadComplete_ = [weakReader, message, completion = std::move(completion)](Outcome outcome) mutable {
        if (auto strong = weakReader.lock()) {
            strong->renderFinished(outcome, message, std::move(completion));
        } else if (completion) {
            completion(false);
        }
    };

    contentView_ = contentView;
    auto self = shared_from_this();
    // The strong captures make no ownership cycle, because the preloader holds the content view
    // weakly.
    contentView->IAMRenderReady = [self] { self->renderReady(); };
    contentView->IAMRenderFailure = [self](const std::string& text) { self->renderFailed(text); };

    webView_ = contentView->webView();
    preloadWindow_ = makePreloadWindow();
    webView_->setHidden(true);
    preloadWindow_->rootViewController()->view()->addSubview(webView_);

    // A page that neither renders nor fails must not hold the message back for ever.
    std::weak_ptr<IAMContentPreloader> weak = self;
    // The timer is not cancelled: after an earlier outcome it finds the preloader freed or
    // `preloadComplete_` empty.
    platform::MainQueue::shared().asyncAfter(renderTimeout, [weak] {
        if (auto preloader = weak.lock()) preloader->renderFailed(timeoutText);
    });
}

std::shared_ptr<platform::Window> IAMContentPreloader::makePreloadWindow() {
    auto window = platform::Window::create(platform::Screen::main().bounds());
    window->setWindowLevel(platform::Window::Level::alert + 1);
    window->setAlpha(0);
    window->setRootViewController(std::make_shared<platform::ViewController>());
    window->setHidden(false);
    return window;
}

void IAMContentPreloader::restoreWebView(const std::shared_ptr<platform::WebView>& webView,
                                         const std::shared_ptr<IAMContentView>& into) {
    // The constraints below refer to the superview (`|`), so the web view must be in the content
    // view first.
    into->addSubview(webView);
    webView->setHidden(false);
    webView->setTranslatesAutoresizingMaskIntoConstraints(false);
    const platform::LayoutConstraint::Views views{{"webView", webView}};
    platform::LayoutConstraint::activate(platform::LayoutConstraint::constraints("H:|-(0)-[webView]-(0)-|", {}, views));
    platform::LayoutConstraint::activate(platform::LayoutConstraint::constraints("V:|-(0)-[webView]-(0)-|", {}, views));
}

void IAMContentPreloader::renderReady() {
    // `cleanUp` empties the content view's callbacks, which may hold the last strong reference to
    // this object.
    auto keep = shared_from_this();
    auto contentView = contentView_.lock();
    // Comes before `cleanUp`, which drops both the web view and the link to the content view.
    if (contentView && webView_) restoreWebView(webView_, contentView);
    auto complete = std::move(preloadComplete_);
    cleanUp();
    if (complete) complete(Outcome::success("ok"));
}

void IAMContentPreloader::renderFailed(const std::string& text) {
    auto keep = shared_from_this();
    auto complete = std::move(preloadComplete_);
    cleanUp();
    if (complete) complete(Outcome::failure(PreloadError{PreloadError::Kind::webViewError, text}));
}

void IAMContentPreloader::abandon() { renderFailed(abandonedText); }

void IAMContentPreloader::cleanUp() {
    if (auto contentView = contentView_.lock()) {
        contentView->IAMRenderReady = nullptr;
        contentView->IAMRenderFailure = nullptr;
    }
    contentView_.reset();
    webView_.reset();
    if (preloadWindow_) preloadWindow_->setHidden(true);
    preloadWindow_.reset();
    // A moved-from std::function has an unspecified state; the explicit nullptr is what makes a
    // later outcome find it empty.
    preloadComplete_ = nullptr;
}

} // namespace kestrevane
