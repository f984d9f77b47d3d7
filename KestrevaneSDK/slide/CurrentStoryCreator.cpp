/*
 * Assembles the parts of a story page in separate steps: a configured web view, the top panel's
 * constraints and the button bar below the page. The generic web view builder takes its look and
 * insets from a style, and the slide version only fills in that style. Distances become text
 * through the number formatter before they enter visual format strings, while the panel is pinned
 * with anchors. The web view should be in the container before the button bar is built, since the
 * bar hangs from its bottom edge.
 */
#include "KestrevaneSDK/slide/CurrentStoryCreator.h"

#include <charconv>
#include <cmath>

#include "KestrevaneSDK/cache/AssetsSchemeHandler.h"
#include "KestrevaneSDK/cache/VODAssetsSchemeHandler.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"
#include "KestrevaneSDK/platform/web/WebViewConfiguration.h"
#include "KestrevaneSDK/slide/PageHost.h"
#include "KestrevaneSDK/util/UIDevice.h"

namespace kestrevane {

using platform::LayoutConstraint;
using platform::Multiplier;

namespace {
constexpr double kPanelInset = 8;
constexpr double kPanelGap = 4;
constexpr double kCloseButtonSide = 30;
constexpr double kTimersRowHeight = 18;
constexpr double kTimersGradientHeight = 50;
// 5 % 4 is 1, so the fallback lands in the top right layout of pinPanel.
constexpr int kDefaultClosePosition = 5;

void appendConstraints(CurrentStoryCreator::Constraints& to, const CurrentStoryCreator::Constraints& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// A key that is absent and a key stored with a null view both give null, so callers need a single
// test.
std::shared_ptr<platform::View> creatorView(const CurrentStoryCreator::Views& views, const std::string& key) {
    auto it = views.find(key);
    return it == views.end() ? nullptr : it->second;
}
} // namespace

std::string CurrentStoryCreator::formatNumber(double value) {
    // Infinity and NaN would be written as words, which a visual format cannot read as a distance.
    if (!std::isfinite(value)) return "0";
    char buffer[64];
    // The shortest form of a double takes at most 24 characters, so 64 are enough and the error
    // code needs no check.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::shared_ptr<platform::WebView> CurrentStoryCreator::makeContentWebView(
    const std::shared_ptr<platform::View>& container, const std::vector<std::string>& scriptNames,
    const CurrentStoryWebHandlers& handler, const std::shared_ptr<AssetsSchemeHandler>& assetsHandler,
    const std::shared_ptr<VODAssetsSchemeHandler>& vodHandler, const ContentWebViewStyle& style) {
    auto contentController = platform::UserContentController::create();
    for (const auto& name : scriptNames) contentController->add(handler.messageHandler, name);

    platform::WebViewConfiguration configuration;
    // A page reads its own cached files (its load lists them; see contentPageFiles).
    configuration.preferences().setValue(true, "allowFileAccessFromFileURLs");
    configuration.setUserContentController(contentController);
    configuration.setAllowsInlineMediaPlayback(true);
    configuration.setMediaTypesRequiringUserActionForPlayback(platform::AudiovisualMediaTypes::none);
    configuration.setURLSchemeHandler(assetsHandler, AssetsSchemeHandler::scheme);
    configuration.setURLSchemeHandler(vodHandler, VODAssetsSchemeHandler::scheme);
    // Server content shares a content process with pages of its kind and draws no GL.
    configuration.setProcessGroup(style.processGroup);
    configuration.setDrawsWithGL(false);

    // The configuration is complete at this point, script handlers and URL schemes included. The
    // frame is only a starting value: once the constraints below are active, they decide the size.
    auto webView = platform::WebView::create(container ? container->bounds() : platform::Rect(), configuration);
    webView->setNavigationDelegate(handler.navigationDelegate);
    // Left on, this would turn the starting frame into constraints that conflict with the ones
    // activated below.
    webView->setTranslatesAutoresizingMaskIntoConstraints(false);
    webView->scrollView()->setScrollEnabled(false);
    webView->scrollView()->setDelegate(handler.scrollViewDelegate);
    if (style.clearScrollView) webView->scrollView()->setBackgroundColor(platform::Color::clear());
    // The style's top and bottom already account for the safe area where it matters; automatic
    // adjustment would inset the page a second time.
    webView->scrollView()->setContentInsetAdjustmentBehavior(platform::ContentInsetAdjustmentBehavior::never);
    webView->setOpaque(false);
    webView->setBackgroundColor(style.background);
    if (style.roundedCorners) webView->layer()->setCornerRadius(Kestrevane::shared().readerCornerRadius);
    // The corner radius alone does not clip the page's content; masking to the bounds does.
    webView->layer()->setMasksToBounds(true);
#ifndef NDEBUG
    // Debug builds only: a shipped page is not open to the web inspector.
    webView->setInspectable(true);
#endif

    // The constraints below are written against the superview, so without a container the method
    // stops here. The caller still gets a configured web view, not null.
    if (!container) {
        logError(style.logLevel, std::string("The ") + style.name + " web view has no container", style.function,
                 __LINE__);
        return webView;
    }
    // The view must be in the container before activation, because the "|" in the formats stands
    // for its superview.
    container->addSubview(webView);
    const Views views{{"webView", webView}};
    const std::string top = formatNumber(style.top);
    const std::string bottom = formatNumber(style.bottom);
    auto constraints = LayoutConstraint::constraints("H:|-(0)-[webView]-(0)-|", {}, views);
    // A top of 47 and a bottom of 34 give "V:|-(47)-[webView]-(34)-|".
    appendConstraints(constraints,
                      LayoutConstraint::constraints("V:|-(" + top + ")-[webView]-(" + bottom + ")-|", {}, views));
    LayoutConstraint::activate(constraints);
    return webView;
}

std::shared_ptr<platform::WebView> CurrentStoryCreator::createWebView(
    const std::shared_ptr<platform::View>& container, const std::vector<std::string>& scriptsHandlers,
    const CurrentStoryWebHandlers& handler, const std::shared_ptr<AssetsSchemeHandler>& assetsSchemeHandler,
    const std::shared_ptr<VODAssetsSchemeHandler>& vodAssetsSchemeHandler, double bottomHeight) {
    // Corner rounding is not set here, so the style's default of true applies.
    ContentWebViewStyle style;
    style.background = platform::Color::black();
    style.clearScrollView = false;
    style.top = UIDevice::topSafeArea();
    // With a bottom safe area of 34 and a bottomHeight of 44, the web view ends 78 above the
    // container's bottom. The button bar ends 34 above it, which leaves the bar exactly 44 high.
    style.bottom = UIDevice::bottomSafeArea() + bottomHeight;
    style.logLevel = KSVLogLevel::reader;
    style.name = "slide";
    style.processGroup = PageHost::slidesProcessGroup;
    style.function = "createWebView";
    return makeContentWebView(container, scriptsHandlers, handler, assetsSchemeHandler, vodAssetsSchemeHandler, style);
}

void CurrentStoryCreator::layoutTopPanel(const Views& views, bool closeDisabled) {
    const int position = rawValue(Kestrevane::shared().closeButtonPosition);
    const bool gradientEnabled = Kestrevane::shared().timerGradientEnable;
    auto closeButton = creatorView(views, "closeButton");
    auto timersView = creatorView(views, "timersView");
    auto targetView = creatorView(views, "targetView");
    // pinPanel would return an empty list for the same case without a word, so the check is made
    // here, where it can be logged.
    if (!targetView || !timersView) {
        logError(KSVLogLevel::reader, "The top panel needs \"targetView\" and \"timersView\"", "layoutTopPanel",
                 __LINE__);
        return;
    }
    // A missing button is logged but does not stop the layout: pinPanel gets null, as it does for
    // a disabled button, and stretches the timers across the full width.
    if (!closeDisabled && !closeButton) {
        logError(KSVLogLevel::reader, "The top panel has no \"closeButton\"", "layoutTopPanel", __LINE__);
    }
    auto constraints = pinPanel(targetView, timersView, closeDisabled ? nullptr : closeButton, position);
    if (gradientEnabled) {
        if (creatorView(views, "gradient")) {
            const std::string top = formatNumber(UIDevice::topSafeArea());
            // The strip starts at the safe area itself, without the panel inset: with a safe area
            // of 47 it covers 47 to 97, while the panel starts at 55.
            appendConstraints(constraints, LayoutConstraint::constraints(
                                               "V:|-(" + top + ")-[gradient(" +
                                                   formatNumber(kTimersGradientHeight) + ")]",
                                               {}, views));
            appendConstraints(constraints, LayoutConstraint::constraints("H:|-(0)-[gradient]-(0)-|", {}, views));
        } else {
            logError(KSVLogLevel::reader, "The top panel has no \"gradient\"", "layoutTopPanel", __LINE__);
        }
    }
    LayoutConstraint::activate(constraints);
}

// Works out the panel from the target's edges and leaves activation to the caller. Trailing
// constants are negative because a positive one would push the view out past the target's trailing
// edge.
CurrentStoryCreator::Constraints CurrentStoryCreator::pinPanel(const std::shared_ptr<platform::View>& target,
                                                               const std::shared_ptr<platform::View>& timers,
                                                               const std::shared_ptr<platform::View>& close,
                                                               int position) {
    const double top = UIDevice::topSafeArea() + kPanelInset;
    if (!target || !timers) return {};
    if (!close) {
        return {
            timers->heightAnchor().constraintEqualToConstant(kTimersRowHeight),
            timers->topAnchor().constraintEqualTo(target->topAnchor(), top),
            timers->leadingAnchor().constraintEqualTo(target->leadingAnchor(), kPanelInset),
            timers->trailingAnchor().constraintEqualTo(target->trailingAnchor(), -kPanelInset),
        };
    }
    // The range check must come before the modulo below. Code 9 becomes 5 and so the top right;
    // unchecked, -1 % 4 would be -1 and fall into the default case, with the button under the
    // timers' right end.
    if (position < 0 || position > 7) {
        logWarning(KSVLogLevel::reader,
                   "Close button position " + std::to_string(position) + " is unknown; the top right is used",
                   "pinPanel", __LINE__);
        position = kDefaultClosePosition;
    }
    Constraints constraints{
        close->widthAnchor().constraintEqualToConstant(kCloseButtonSide),
        close->heightAnchor().constraintEqualToConstant(kCloseButtonSide),
    };
    // Codes four apart share a layout: 6 % 4 is 2, the same case as code 2.
    switch (position % 4) {
    case 0:
        // The button fixes the vertical position here. With a panel top of 55 it spans 55 to 85,
        // so the 18 high timers are centred on 70 and span 61 to 79.
        appendConstraints(constraints, {
            close->topAnchor().constraintEqualTo(target->topAnchor(), top),
            close->leadingAnchor().constraintEqualTo(target->leadingAnchor(), kPanelInset),
            timers->heightAnchor().constraintEqualToConstant(kTimersRowHeight),
            timers->centerYAnchor().constraintEqualTo(close->centerYAnchor()),
            timers->leadingAnchor().constraintEqualTo(close->trailingAnchor(), kPanelGap),
            timers->trailingAnchor().constraintEqualTo(target->trailingAnchor(), -kPanelInset),
        });
        break;
    case 1:
        // The timers have no width of their own and take what the button leaves. In a target 390
        // wide the button spans 352 to 382 and the timers 8 to 348.
        appendConstraints(constraints, {
            close->topAnchor().constraintEqualTo(target->topAnchor(), top),
            close->leadingAnchor().constraintEqualTo(timers->trailingAnchor(), kPanelGap),
            close->trailingAnchor().constraintEqualTo(target->trailingAnchor(), -kPanelInset),
            timers->heightAnchor().constraintEqualToConstant(kTimersRowHeight),
            timers->centerYAnchor().constraintEqualTo(close->centerYAnchor()),
            timers->leadingAnchor().constraintEqualTo(target->leadingAnchor(), kPanelInset),
        });
        break;
    case 2:
        // The timers fix the vertical position here. With a panel top of 55 they span 55 to 73,
        // and the button follows from 77 to 107.
        appendConstraints(constraints, {
            close->topAnchor().constraintEqualTo(timers->bottomAnchor(), kPanelGap),
            close->leadingAnchor().constraintEqualTo(target->leadingAnchor(), kPanelInset),
            timers->heightAnchor().constraintEqualToConstant(kTimersRowHeight),
            timers->topAnchor().constraintEqualTo(target->topAnchor(), top),
            timers->leadingAnchor().constraintEqualTo(target->leadingAnchor(), kPanelInset),
            timers->trailingAnchor().constraintEqualTo(target->trailingAnchor(), -kPanelInset),
        });
        break;
    // After the range check only 3 and 7 get here.
    default:
        appendConstraints(constraints, {
            close->topAnchor().constraintEqualTo(timers->bottomAnchor(), kPanelGap),
            close->trailingAnchor().constraintEqualTo(target->trailingAnchor(), -kPanelInset),
            timers->heightAnchor().constraintEqualToConstant(kTimersRowHeight),
            timers->topAnchor().constraintEqualTo(target->topAnchor(), top),
            timers->leadingAnchor().constraintEqualTo(target->leadingAnchor(), kPanelInset),
            timers->trailingAnchor().constraintEqualTo(target->trailingAnchor(), -kPanelInset),
        });
        break;
    }
    return constraints;
}

// Builds the bar first, then two stacks inside it, and ties everything together in a single
// activation. By then the web view and the bar must share an ancestor, so the web view should
// already be in the same container.
std::pair<std::shared_ptr<platform::StackView>, std::shared_ptr<platform::StackView>>
CurrentStoryCreator::createButtonStacks(const std::shared_ptr<platform::View>& container,
                                        const std::shared_ptr<platform::View>& webView) {
    auto bar = platform::View::create();
    bar->setTranslatesAutoresizingMaskIntoConstraints(false);
    bar->setBackgroundColor(platform::Color::black());
    if (container) container->addSubview(bar);

    // Capturing the bar by reference is fine because the lambda is used only inside this method.
    auto makeStack = [&bar] {
        auto stack = std::make_shared<platform::StackView>();
        stack->setTranslatesAutoresizingMaskIntoConstraints(false);
        stack->setAxis(platform::LayoutAxis::horizontal);
        stack->setAlignment(platform::StackAlignment::fill);
        // Buttons added to one stack share its width equally; the two stacks are not made equal to
        // each other.
        stack->setDistribution(platform::StackDistribution::fillEqually);
        stack->setSpacing(0);
        bar->addSubview(stack);
        return stack;
    };
    auto left = makeStack();
    auto right = makeStack();

    // In these formats "container" names the bar, not the container parameter, so "|" beside it is
    // the parameter's edge, while "|" beside a stack is the bar's edge.
    const Views views{{"container", bar}, {"leftStack", left}, {"rightStack", right}};
    Constraints constraints;
    if (container) {
        appendConstraints(constraints, LayoutConstraint::constraints("H:|-(0)-[container]-(0)-|", {}, views));
        // Only the bottom edge is pinned here; the top comes from the web view below, and the
        // bar's height is what lies between.
        appendConstraints(constraints,
                          LayoutConstraint::constraints(
                              "V:[container]-(" + formatNumber(UIDevice::bottomSafeArea()) + ")-|", {}, views));
    }
    // The gap is a minimum, so the stacks keep to the two ends and the space between them can
    // grow.
    appendConstraints(constraints,
                      LayoutConstraint::constraints("H:|-(0)-[leftStack]-(>=8)-[rightStack]-(0)-|", {}, views));
    appendConstraints(constraints, LayoutConstraint::constraints("V:|-(0)-[leftStack]-(0)-|", {}, views));
    appendConstraints(constraints, LayoutConstraint::constraints("V:|-(0)-[rightStack]-(0)-|", {}, views));
    if (webView) {
        constraints.push_back(bar->topAnchor().constraintEqualTo(webView->bottomAnchor(), Multiplier{1}, 0));
    } else {
        // Without a web view the bar has no top constraint, so its height depends on the stacks'
        // content. The stacks are still returned.
        logError(KSVLogLevel::reader, "The button bar has no web view to follow", "createButtonStacks", __LINE__);
    }
    LayoutConstraint::activate(constraints);
    return {left, right};
}

} // namespace kestrevane
