/*
 * Maps each way of leaving a story to its text and back; the two functions mirror each other, so a
 * new case needs a line in both.
 */
#include "KestrevaneSDK/core/CloseStoryAction.h"

namespace kestrevane {

std::string rawValue(CloseStoryAction value) {
    switch (value) {
    case CloseStoryAction::swipe: return "swipe";
    case CloseStoryAction::click: return "click";
    case CloseStoryAction::auto_: return "auto";
    case CloseStoryAction::custom: return "custom";
    }
    // Reached only by a value outside the listed cases, such as one made by a cast.
    return {};
}

std::optional<CloseStoryAction> fromRawCloseStoryAction(const std::string& raw) {
    if (raw == "swipe") return CloseStoryAction::swipe;
    if (raw == "click") return CloseStoryAction::click;
    if (raw == "auto") return CloseStoryAction::auto_;
    if (raw == "custom") return CloseStoryAction::custom;
    return std::nullopt;
}

} // namespace kestrevane
