#pragma once
// What the engine reports when a person activates a link in a page, played on a web view of
// the headless engine: the navigation, type `linkActivated`, from a person's tap, to the main
// frame (or to a new window), waited for until the view's navigation delegate decided.
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/web/NavigationAction.h"
#include "KestrevaneSDK/platform/web/WebView.h"

namespace kestrevane::testing {

/// The delegate's decision (none when it never answered).
inline std::optional<platform::NavigationActionPolicy> personActivatesLink(platform::WebView& web,
                                                                           const std::string& url,
                                                                           bool newWindow = false) {
    platform::NavigationAction action(platform::URLRequest(*platform::URL::make(url)),
                                      platform::NavigationType::linkActivated,
                                      newWindow ? std::nullopt : std::optional<platform::FrameInfo>(platform::FrameInfo{true}));
    action.isUserGesture = true;
    std::optional<platform::NavigationActionPolicy> decision;
    bool done = false;
    web.engineRequestLink(action, [&](std::optional<platform::NavigationActionPolicy> policy, auto) {
        decision = policy;
        done = true;
    });
    platform::MainQueue::shared().waitPumping([&] { return done; }, 5);
    return decision;
}

} // namespace kestrevane::testing
