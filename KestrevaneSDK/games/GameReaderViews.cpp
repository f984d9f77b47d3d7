// The game reader's views: the rounded container, the web view with its configuration, the
// loading cover (splash image or animation, progress), the refresh cover and the close button,
// with their constraints. The layout's preferred size is 435 × 625 points.
#include <algorithm>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/games/DownloadPlaceholder.h"
#include "KestrevaneSDK/games/GameAssetSchemeHandlers.h"
#include "KestrevaneSDK/games/GameReader.h"
#include "KestrevaneSDK/games/GameSplashCache.h"
#include "KestrevaneSDK/games/LottieBridge.h"
#include "KestrevaneSDK/games/LottiePlaceholderProtocol.h"
#include "KestrevaneSDK/platform/net/URLRequest.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"
#include "KestrevaneSDK/reader/ReaderContainer.h"
#include "KestrevaneSDK/ugc/FilePickerBridge.h"
#include "KestrevaneSDK/util/CustomIconButton.h"
#include "KestrevaneSDK/util/UIDevice.h"
#include "KestrevaneSDK/util/UIImageView.h"

namespace kestrevane {

namespace {

// These limits cap the container and also decide the backdrop in updateBackground(). The layout
// strings below repeat 435 and 625 as literals, so a change here must be made there too.
constexpr double kPreferredWidth = 435;
constexpr double kPreferredHeight = 625;

using GameReaderConstraints = std::vector<std::shared_ptr<platform::LayoutConstraint>>;

void appendFormat(GameReaderConstraints& into, const std::string& format, const platform::LayoutConstraint::Views& views) {
    auto made = platform::LayoutConstraint::constraints(format, {}, views);
    into.insert(into.end(), made.begin(), made.end());
}

} // namespace

// The placeholder is held by its progress interface, so the view behind it is found by a cast. The
// result is null before createPlaceholder() has run.
std::shared_ptr<platform::View> GameReader::progressView() const {
    return std::dynamic_pointer_cast<platform::View>(placeholderProgressView);
}

void GameReader::setProgress(double progress) {
    if (placeholderProgressView) placeholderProgressView->setProgress(progress);
}

void GameReader::loadBlank() { host_->loadBlank(); }

// ---- container --------------------------------------------------------------------------------

void GameReader::setupContainer() {
    auto root = view();
    // The starting frame is the window cut to the preferred size: a 390 × 844 window gives 390 ×
    // 625, and a 1024 × 1366 one gives 435 × 625. Without a key window it stays default; the
    // constraints set the real size afterwards.
    platform::Rect frame;
    if (auto window = platform::Application::shared().keyWindow()) {
        frame = window->frame();
        frame.size.width = std::min(frame.size.width, kPreferredWidth);
        frame.size.height = std::min(frame.size.height, kPreferredHeight);
    }
    readerContainer = std::make_shared<ReaderContainer>(frame);
    readerContainer->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The container must be in the root view before its constraints are activated, because they
    // tie the two together and need a common ancestor.
    root->addSubview(readerContainer);
    readerContainer->layer()->setCornerRadius(8);
    readerContainer->setClipsToBounds(true);
    setupContainerConstraints();
    std::weak_ptr<GameReader> weak = weakSelf();
    // The container's width is known only after layout, so the backdrop is chosen at each frame
    // update. The callback holds the reader weakly, as the reader owns the container and a strong
    // hold would keep both alive.
    readerContainer->onFrameUpdated = [weak](ReaderContainer& container) {
        if (auto reader = weak.lock()) reader->updateBackground(container);
    };
}

void GameReader::setupContainerConstraints() {
    auto root = view();
    if (!readerContainer) return;
    const platform::LayoutConstraint::Views views{{"container", readerContainer}};
    const bool pad = UIDevice::isIpad();
    GameReaderConstraints made;
    // The sides only have to stay inside the root; the width itself comes from the covers'
    // preferred 435 and the centring below. On a 390-point screen these required gaps win and the
    // container is 390 wide.
    appendFormat(made, "H:|-(>=0)-[container]-(>=0)-|", views);
    // A pad leaves the height open as well, up to the limit set below. Elsewhere the container is
    // pinned top and bottom: to the very edges for a full-screen game, with the standard gap
    // otherwise.
    appendFormat(made,
                 pad                ? "V:|-(>=0)-[container]-(>=0)-|"
                 : game->fullScreen ? "V:|-(0)-[container]-(0)-|"
                                    : "V:|-[container]-|",
                 views);
    made.push_back(readerContainer->centerXAnchor().constraintEqualTo(root->centerXAnchor(), 0));
    made.push_back(readerContainer->centerYAnchor().constraintEqualTo(root->centerYAnchor(), 0));
    if (pad) {
        made.push_back(readerContainer->widthAnchor().constraintLessThanOrEqualToConstant(kPreferredWidth));
        made.push_back(readerContainer->heightAnchor().constraintLessThanOrEqualToConstant(kPreferredHeight));
    }
    // The new constraints are added to the kept list, but only this call's own are activated.
    containerConstraints.insert(containerConstraints.end(), made.begin(), made.end());
    platform::LayoutConstraint::activate(made);
}

void GameReader::updateBackground(platform::View& container) {
    // A container narrower than the preferred width gets a solid black backdrop; at full width the
    // backdrop is dimmed to 0.3, so what lies behind shows around the game. The test is strict:
    // 390 gives 1.0, exactly 435 gives 0.3.
    const double alpha = container.bounds().size.width < kPreferredWidth ? 1.0 : 0.3;
    view()->setBackgroundColor(platform::Color::black().withAlphaComponent(alpha));
}

// ---- web view ---------------------------------------------------------------------------------

void GameReader::setupWebView() {
    // The bridge is asked once and the answer kept: the handler names, the scheme handlers and the
    // later message dispatch all depend on this flag and must agree.
    filePickerRegistered_ = FilePickerBridge::isConnected();
    auto names = scriptsHandlers();
    if (filePickerRegistered_) names.insert(names.end(), filePickerHandlers().begin(), filePickerHandlers().end());
    // The builder captures the local names by reference, so it must run before this method
    // returns. It must not be stored for later use.
    host_->makeWebView(names, [this, &names](const PageHost::WebViewParts& parts) {
        auto controller = platform::UserContentController::create();
        for (const auto& name : names) controller->add(parts.handlers.messageHandler, name);

        platform::WebViewConfiguration configuration;
        configuration.setUserContentController(controller);
        // The game page reads its own files; the web view confines reads to the game's folder.
        configuration.preferences().setValue(true, "allowFileAccessFromFileURLs");
        configuration.setAllowsInlineMediaPlayback(true);
        // No media type needs a tap before it plays, so a game can start its sound and video from
        // script.
        configuration.setMediaTypesRequiringUserActionForPlayback(platform::AudiovisualMediaTypes::none);
        // A third party's code: a content process of its own (no group), and GL where it draws.
        configuration.setDrawsWithGL(true);
        if (filePickerRegistered_) {
            // The asset schemes exist only along with the file picker's messages; without the
            // picker the page has no handler for either scheme.
            configuration.setURLSchemeHandler(AssetsImageSchemeHandler::make(), AssetsImageSchemeHandler::scheme);
            configuration.setURLSchemeHandler(AssetsVideoSchemeHandler::make(), AssetsVideoSchemeHandler::scheme);
        }

        auto web = platform::WebView::create(view()->bounds(), configuration);
        web->setNavigationDelegate(parts.handlers.navigationDelegate);
        web->scrollView()->setDelegate(parts.handlers.scrollViewDelegate);
        // The page does not scroll as a document, so a drag inside the game does not move the
        // whole page.
        web->scrollView()->setScrollEnabled(false);
        web->setOpaque(false);
        web->setBackgroundColor(platform::Color::black());
        web->layer()->setCornerRadius(8);
        web->layer()->setMasksToBounds(true);
        // Insets are not adjusted for bars or safe areas, which would otherwise shift the page
        // inside its container.
        web->scrollView()->setContentInsetAdjustmentBehavior(platform::ContentInsetAdjustmentBehavior::never);
        web->setTranslatesAutoresizingMaskIntoConstraints(false);
#ifndef NDEBUG
        // Debug builds only: a shipped game is not open to the web inspector.
        web->setInspectable(true);
#endif
        // Without a container the web view is made but has no superview, and
        // setupWebViewConstraints() then leaves it alone. So setupContainer() has to come first.
        if (readerContainer) readerContainer->addSubview(web);
        return web;
    });
    setupWebViewConstraints();
}

void GameReader::setupWebViewConstraints() {
    const auto& web = webView();
    // The format strings below pin the web view to its superview, so there must be one before they
    // are built.
    if (!web || !web->superview()) return;
    const platform::LayoutConstraint::Views views{{"webView", web}};
    GameReaderConstraints made;
    appendFormat(made, "H:|-(0)-[webView]-(0)-|", views);
    appendFormat(made, "V:|-(0)-[webView]-(0)-|", views);
    webViewConstraints.insert(webViewConstraints.end(), made.begin(), made.end());
    platform::LayoutConstraint::activate(made);
}

// ---- loading cover ----------------------------------------------------------------------------

void GameReader::createPlaceholder() {
    placeholderView = std::make_shared<platform::View>();
    placeholderView->setTranslatesAutoresizingMaskIntoConstraints(false);
    // A subview lies above those added before it, so the cover hides the web view only if it is
    // added to the container after it.
    if (readerContainer) readerContainer->addSubview(placeholderView);
    placeholderImage = std::make_shared<platform::ImageView>();
    placeholderImage->setTranslatesAutoresizingMaskIntoConstraints(false);
    placeholderImage->setClipsToBounds(true);

    // Both splash loaders may answer late, so their callbacks take the reader weakly and do
    // nothing once it is gone.
    std::weak_ptr<GameReader> weak = weakSelf();
    if (game->lottieAnimation) {
        if (LottieBridge::isModuleConnected()) {
            GameSplashCache::loadLottieAnimationInBackground(game, [weak](std::optional<Data> data) {
                if (auto reader = weak.lock()) reader->applySplashAnimation(std::move(data), "createPlaceholder()");
            });
        } else {
            applySplashAnimation(std::nullopt, "createPlaceholder()");
        }
    }
    // The image view is made above because applySplashImage() returns without doing anything when
    // there is none.
    GameSplashCache::loadSplashImage(game, [weak](platform::Image::Pointer image) {
        if (auto reader = weak.lock()) reader->applySplashImage(std::move(image));
    });
    // Black fills the cover until an image arrives, and stays if none does.
    placeholderImage->setBackgroundColor(platform::Color::black());
    placeholderView->addSubview(placeholderImage);

    std::shared_ptr<platform::View> progress;
    if (auto hostView = Kestrevane::shared().gamePlaceholderView) {
        // The host's placeholder is used only if it is also a view, since it has to be laid out
        // here. If the cast fails, the built-in placeholder below takes its place, so progress is
        // set from here on.
        if (auto asView = std::dynamic_pointer_cast<platform::View>(hostView)) {
            placeholderProgressView = hostView;
            progress = asView;
        }
    }
    if (!progress) {
        auto placeholder = DownloadPlaceholder::create();
        placeholderProgressView = placeholder;
        progress = placeholder;
    }
    progress->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Progress is added after the image, so it is drawn above the splash.
    placeholderView->addSubview(progress);
    setupPlaceholderConstraints();
}

void GameReader::setupPlaceholderConstraints() {
    const platform::LayoutConstraint::Views views{
        {"placeholderView", placeholderView}, {"placeholderImage", placeholderImage}, {"placeholderProgressView", progressView()}};
    GameReaderConstraints made;
    // The edges are required, while 625 and 435 have priority 750 and give way. They matter where
    // the container's own size is open, as on a pad, and pull it towards 435 × 625. In a container
    // pinned to 844 points the edges win and the cover is 844 high.
    appendFormat(made, "V:|-(0)-[placeholderView(625@750)]-(0)-|", views);
    appendFormat(made, "H:|-(0)-[placeholderView(435@750)]-(0)-|", views);
    appendFormat(made, "V:|-(0)-[placeholderImage(625@750)]-(0)-|", views);
    appendFormat(made, "H:|-(0)-[placeholderImage(435@750)]-(0)-|", views);
    appendFormat(made, "V:|-(0)-[placeholderProgressView]-(0)-|", views);
    appendFormat(made, "H:|-(0)-[placeholderProgressView]-(0)-|", views);
    platform::LayoutConstraint::activate(made);
}

// The caller's name is passed in for the log. Data reaches the placeholder only if it can play
// animations; a plain progress view ignores it. An absent value is handed on as it is, so the
// placeholder must accept having no data.
void GameReader::applySplashAnimation(std::optional<Data> data, const char* function) {
    logMessage(KSVLogLevel::reader, "Lottie animation loaded", function, __LINE__);
    if (auto lottie = std::dynamic_pointer_cast<LottiePlaceholderProtocol>(placeholderProgressView))
        lottie->setAnimationData(std::move(data));
}

void GameReader::applySplashImage(platform::Image::Pointer image) {
    if (!placeholderImage) return;
    // An image from the splash cache is used directly. Without one the game's splash link is
    // downloaded into the same view, and with no link or an empty one the cover stays black.
    if (image) {
        placeholderImage->setImage(std::move(image));
        return;
    }
    std::string link;
    if (game->splashScreen && game->splashScreen->url) link = *game->splashScreen->url;
    if (link.empty()) return;
    downloadedFrom(placeholderImage, link, platform::ContentMode::scaleAspectFill, placeholderImage->tag());
}

void GameReader::revealGame() {
    // Without a cover there is nothing to fade, so a call that comes before createPlaceholder()
    // has no effect.
    if (!placeholderView) return;
    std::weak_ptr<GameReader> weak = weakSelf();
    // The cover fades over 0.3 and is hidden only when the fade ends; hiding it at once would cut
    // the fade short. Both steps look the reader and its cover up again, as either may be gone by
    // then. The view is kept, not removed, so reloadRequested() can show it again.
    platform::View::animate(
        0.3,
        [weak] {
            if (auto reader = weak.lock(); reader && reader->placeholderView) reader->placeholderView->setAlpha(0);
        },
        [weak](bool) {
            if (auto reader = weak.lock(); reader && reader->placeholderView) reader->placeholderView->setHidden(true);
        });
}

// ---- refresh cover and close button ---------------------------------------------------------------

void GameReader::createRefreshPlaceholder() {
    refreshPalceholderView = std::make_shared<platform::View>();
    refreshPalceholderView->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The cover is transparent, so only its button shows above the blank page that a failed load
    // leaves behind.
    refreshPalceholderView->setBackgroundColor(platform::Color::clear());
    if (readerContainer) readerContainer->addSubview(refreshPalceholderView);
    auto& entry = Kestrevane::shared();
    // The host may supply its own icon; a null one is passed when it has no icon maker.
    refreshPalceholderButtonView = CustomIconButton::create(entry.refreshIconView ? entry.refreshIconView() : nullptr);
    refreshPalceholderButtonView->setTranslatesAutoresizingMaskIntoConstraints(false);
    refreshPalceholderButtonView->setBackgroundColor(platform::Color::clear());
    std::weak_ptr<GameReader> weak = weakSelf();
    refreshPalceholderButtonView->addTarget(
        this,
        [weak](platform::Control&) {
            if (auto reader = weak.lock()) reader->refreshTouch();
        },
        platform::ControlEvent::touchUpInside);
    refreshPalceholderView->addSubview(refreshPalceholderButtonView);
    // It starts hidden and is shown by loadDidFail() once no retry is left or a reload is not
    // allowed.
    refreshPalceholderView->setHidden(true);

    const platform::LayoutConstraint::Views views{{"refreshPalceholderView", refreshPalceholderView},
                                                  {"refreshPalceholderButton", refreshPalceholderButtonView}};
    GameReaderConstraints made;
    appendFormat(made, "V:|-(0)-[refreshPalceholderView(625@750)]-(0)-|", views);
    appendFormat(made, "H:|-(0)-[refreshPalceholderView(435@750)]-(0)-|", views);
    // The button is a fixed 50 × 50 in the middle of the cover, whatever size the container takes.
    made.push_back(refreshPalceholderButtonView->widthAnchor().constraintEqualToConstant(50));
    made.push_back(refreshPalceholderButtonView->heightAnchor().constraintEqualToConstant(50));
    made.push_back(refreshPalceholderButtonView->centerXAnchor().constraintEqualTo(refreshPalceholderView->centerXAnchor(), 0));
    made.push_back(refreshPalceholderButtonView->centerYAnchor().constraintEqualTo(refreshPalceholderView->centerYAnchor(), 0));
    platform::LayoutConstraint::activate(made);
}

void GameReader::createCloseButton() {
    auto& entry = Kestrevane::shared();
    closeButtonView = CustomIconButton::create(entry.closeReaderIconView ? entry.closeReaderIconView() : nullptr);
    closeButtonView->setTranslatesAutoresizingMaskIntoConstraints(false);
    closeButtonView->setBackgroundColor(platform::Color::clear());
    std::weak_ptr<GameReader> weak = weakSelf();
    closeButtonView->addTarget(
        this,
        [weak](platform::Control&) {
            if (auto reader = weak.lock()) reader->closeTouch();
        },
        platform::ControlEvent::touchUpInside);
    if (readerContainer) readerContainer->addSubview(closeButtonView);
    // The choice kept in showClose_ is applied here, so the button starts out as last asked for,
    // even if that was before it existed.
    closeButtonView->setHidden(!showClose_);

    const platform::LayoutConstraint::Views views{{"closeButton", closeButtonView}};
    const int position = rawValue(entry.closeButtonPosition);
    GameReaderConstraints made;
    // Positions 5 and 7 put the button at the trailing side, 8 points in; any other value puts it
    // at the leading side. The position decides only the side: the button is 40 × 40 and sits at
    // the top in every case.
    appendFormat(made, position == 5 || position == 7 ? "H:[closeButton(40)]-(8)-|" : "H:|-(8)-[closeButton(40)]", views);
    // A pad uses a fixed 8-point gap from the top; other devices use the standard gap.
    appendFormat(made, UIDevice::isIpad() ? "V:|-(8)-[closeButton(40)]" : "V:|-[closeButton(40)]", views);
    platform::LayoutConstraint::activate(made);
}

} // namespace kestrevane
