/*
 * Keeps callbacks with an event mask each, and runs those whose mask shares a bit with the events
 * sent. Registration, removal, sending and counting all work on the one actions_ list; a simulated
 * tap goes through the same sending path as a direct call. The state flags are separate fields
 * that state() folds into one bit set.
 */
#include "KestrevaneSDK/platform/ui/Control.h"

#include <algorithm>

namespace kestrevane::platform {

void Control::addTarget(const void* target, Action action, ControlEvent events) {
    if (action) actions_.push_back({target, std::move(action), events});
}

void Control::removeTarget(const void* target, ControlEvent events) {
    for (auto& e : actions_)
        if (!target || e.target == target)
            e.events = static_cast<ControlEvent>(static_cast<unsigned>(e.events) & ~static_cast<unsigned>(events));
    // An entry goes only once its mask is empty: removing touchDown (0x01) from touchDown |
    // touchUpInside (0x41) leaves 0x40, so that entry stays.
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(),
                                  [](const Entry& e) { return static_cast<unsigned>(e.events) == 0; }),
                   actions_.end());
}

void Control::sendActions(ControlEvent events) {
    auto self = weak_from_this().lock();  // keeps an owned control alive while actions run
    // Iterating over a copy lets an action add or remove targets; such changes take effect from
    // the next send.
    auto list = actions_;
    for (const auto& e : list)
        if (static_cast<unsigned>(e.events) & static_cast<unsigned>(events)) e.action(*this);
}

std::size_t Control::actionCount(ControlEvent events) const {
    return std::size_t(std::count_if(actions_.begin(), actions_.end(), [&](const Entry& e) {
        return (static_cast<unsigned>(e.events) & static_cast<unsigned>(events)) != 0;
    }));
}

void Control::simulateTap() {
    if (!enabled_ || !isUserInteractionEnabled()) return;
    // Highlighted while touchDown actions run, cleared before the touchUpInside ones.
    setHighlighted(true);
    sendActions(ControlEvent::touchDown);
    setHighlighted(false);
    sendActions(ControlEvent::touchUpInside);
    sendActions(ControlEvent::primaryActionTriggered);
}

ControlState Control::state() const {
    unsigned s = 0;
    if (highlighted_) s |= unsigned(ControlState::highlighted);
    if (!enabled_) s |= unsigned(ControlState::disabled);
    if (selected_) s |= unsigned(ControlState::selected);
    return static_cast<ControlState>(s);
}

void Control::setContentVerticalAlignment(ContentVerticalAlignment alignment) {
    if (contentVerticalAlignment_ == alignment) return;
    contentVerticalAlignment_ = alignment;
    setNeedsLayout();
}

} // namespace kestrevane::platform
