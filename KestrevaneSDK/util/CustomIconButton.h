#pragma once
// A control that hosts one icon view and keeps it in step with its states: the icon view
// fills the button (pinned to its four edges, without touches of its own), every change of
// `selected` or `enabled` calls the icon view's `update` with both current values, and every
// change of `highlighted` is passed on. Main thread only.
#include <memory>

#include "KestrevaneSDK/platform/ui/Control.h"
#include "KestrevaneSDK/util/IconViewProtocol.h"

namespace kestrevane {

class CustomIconButton : public platform::Control {
public:
    /// A button with a zero frame around `iconView` (set up by `setupIconView`). A null icon
    /// view gives a plain control.
    static std::shared_ptr<CustomIconButton> create(std::shared_ptr<IconViewProtocol> iconView);

    const std::shared_ptr<IconViewProtocol>& iconView() const { return iconView_; }

    /// Adds the icon view and pins it to the button's edges (done by `create`).
    void setupIconView();

    void setSelected(bool selected) override;
    void setEnabled(bool enabled) override;
    void setHighlighted(bool highlighted) override;

    struct Token {
    private:
        Token() = default;
        friend class CustomIconButton;
    };
    CustomIconButton(Token, std::shared_ptr<IconViewProtocol> iconView);

private:
    void updateIconView();

    const std::shared_ptr<IconViewProtocol> iconView_;
};

} // namespace kestrevane
