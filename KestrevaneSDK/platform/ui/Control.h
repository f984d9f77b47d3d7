#pragma once
// A control: target-action per event and the enabled, selected and highlighted states.
// Actions run synchronously, in the order they were added, on the thread that sends them
// (the main thread). `sendActions(for:)` is also the entry for user events;
// `simulateTap()` sends touchDown, touchUpInside and primaryActionTriggered as a tap does.
#include <functional>
#include <vector>

#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

enum class ControlEvent : unsigned {
    touchDown = 1u << 0,
    touchDownRepeat = 1u << 1,
    touchDragInside = 1u << 2,
    touchDragOutside = 1u << 3,
    touchDragEnter = 1u << 4,
    touchDragExit = 1u << 5,
    touchUpInside = 1u << 6,
    touchUpOutside = 1u << 7,
    touchCancel = 1u << 8,
    valueChanged = 1u << 12,
    primaryActionTriggered = 1u << 13,
    editingDidBegin = 1u << 16,
    editingChanged = 1u << 17,
    editingDidEnd = 1u << 18,
    editingDidEndOnExit = 1u << 19,
    allTouchEvents = 0x00000FFFu,
    allEditingEvents = 0x000F0000u,
    allEvents = 0xFFFFFFFFu,
};
constexpr ControlEvent operator|(ControlEvent a, ControlEvent b) {
    return static_cast<ControlEvent>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

/// A control's state (bits; `normal` is none of them).
enum class ControlState : unsigned { normal = 0, highlighted = 1, disabled = 2, selected = 4, focused = 8 };
constexpr ControlState operator|(ControlState a, ControlState b) {
    return static_cast<ControlState>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

/// Where a control places its content (title, image) vertically inside its bounds.
enum class ContentVerticalAlignment { center, top, bottom, fill };

class Control : public View {
public:
    using Action = std::function<void(Control& sender)>;

    using View::View;

    /// `target` (only compared) lets removeTarget find the action again.
    void addTarget(const void* target, Action action, ControlEvent events);
    /// Removes `target`'s actions for the events (every target when null).
    void removeTarget(const void* target, ControlEvent events = ControlEvent::allEvents);
    /// Runs the actions registered for any of `events`.
    void sendActions(ControlEvent events);
    /// Number of actions registered for any of `events`.
    std::size_t actionCount(ControlEvent events) const;
    /// touchDown, touchUpInside, primaryActionTriggered (nothing when disabled).
    void simulateTap();

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) { selected_ = selected; }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    ControlState state() const;
    /// `center` unless set.
    ContentVerticalAlignment contentVerticalAlignment() const { return contentVerticalAlignment_; }
    void setContentVerticalAlignment(ContentVerticalAlignment alignment);

private:
    struct Entry {
        const void* target;
        Action action;
        ControlEvent events;
    };
    std::vector<Entry> actions_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    ContentVerticalAlignment contentVerticalAlignment_ = ContentVerticalAlignment::center;
};

} // namespace kestrevane::platform
