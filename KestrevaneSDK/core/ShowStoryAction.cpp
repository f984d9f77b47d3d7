/*
 * Maps each action to its text and back with two hand-written lists that must stay in step, so
 * that "auto" gives auto_ and auto_ gives "auto" again.
 */
#include "KestrevaneSDK/core/ShowStoryAction.h"

namespace kestrevane {

std::string rawValue(ShowStoryAction value) {
    switch (value) {
    case ShowStoryAction::open: return "open";
    case ShowStoryAction::tap: return "tap";
    case ShowStoryAction::swipe: return "swipe";
    case ShowStoryAction::auto_: return "auto";
    case ShowStoryAction::custom: return "custom";
    }
    // Reached only by a value outside the listed cases, such as a cast integer.
    return {};
}

std::optional<ShowStoryAction> fromRawShowStoryAction(const std::string& raw) {
    if (raw == "open") return ShowStoryAction::open;
    if (raw == "tap") return ShowStoryAction::tap;
    if (raw == "swipe") return ShowStoryAction::swipe;
    if (raw == "auto") return ShowStoryAction::auto_;
    if (raw == "custom") return ShowStoryAction::custom;
    return std::nullopt;
}

} // namespace kestrevane
