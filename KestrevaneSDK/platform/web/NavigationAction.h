#pragma once
// What is about to be loaded, and why; handed to the navigation delegate for a decision.
#include <optional>

#include "KestrevaneSDK/platform/net/URLRequest.h"
#include "KestrevaneSDK/platform/web/FrameInfo.h"

namespace kestrevane::platform {

enum class NavigationType { linkActivated, formSubmitted, backForward, reload, formResubmitted, other };

enum class NavigationActionPolicy { cancel, allow };

struct NavigationAction {
    explicit NavigationAction(URLRequest request, NavigationType navigationType = NavigationType::other,
                              std::optional<FrameInfo> targetFrame = FrameInfo{})
        : request(std::move(request)), navigationType(navigationType), targetFrame(targetFrame) {}

    URLRequest request;
    NavigationType navigationType = NavigationType::other;
    /// The frame the load goes to; none for a new window (a link with a "_blank" target,
    /// `window.open`).
    std::optional<FrameInfo> targetFrame;
    FrameInfo sourceFrame;
    /// The navigation comes from a person's input reaching the page (a click or a tap), not
    /// from a script acting on its own.
    bool isUserGesture = false;

    friend bool operator==(const NavigationAction&, const NavigationAction&) = default;
};

} // namespace kestrevane::platform
