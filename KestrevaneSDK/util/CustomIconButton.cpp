/*
 * Passes control state one way, from button to icon view: each setter lets the base class store
 * the value first, then hands on what the getters return, so the icon view sees the stored state.
 */
#include "KestrevaneSDK/util/CustomIconButton.h"

#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"

namespace kestrevane {

CustomIconButton::CustomIconButton(Token, std::shared_ptr<IconViewProtocol> iconView)
    : platform::Control(platform::Rect::zero()), iconView_(std::move(iconView)) {}

std::shared_ptr<CustomIconButton> CustomIconButton::create(std::shared_ptr<IconViewProtocol> iconView) {
    auto button = std::make_shared<CustomIconButton>(Token{}, std::move(iconView));
    // Runs after construction, when a shared_ptr already owns the button.
    button->setupIconView();
    return button;
}

void CustomIconButton::setupIconView() {
    if (!iconView_) return;
    auto view = iconView_->view();
    if (!view) return;
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Touches over the icon then reach the button, which tracks them itself.
    view->setUserInteractionEnabled(false);
    // Must come before activation: constraints between two views need a common ancestor.
    addSubview(view);
    platform::LayoutConstraint::activate({
        view->topAnchor().constraintEqualTo(topAnchor()),
        view->bottomAnchor().constraintEqualTo(bottomAnchor()),
        view->leadingAnchor().constraintEqualTo(leadingAnchor()),
        view->trailingAnchor().constraintEqualTo(trailingAnchor()),
    });
}

void CustomIconButton::setSelected(bool selected) {
    platform::Control::setSelected(selected);
    updateIconView();
}

void CustomIconButton::setEnabled(bool enabled) {
    platform::Control::setEnabled(enabled);
    updateIconView();
}

void CustomIconButton::setHighlighted(bool highlighted) {
    platform::Control::setHighlighted(highlighted);
    if (iconView_) iconView_->setHighlighted(isHighlighted());
}

void CustomIconButton::updateIconView() {
    // Either setter sends both flags, so the icon view never has to remember the other one.
    if (iconView_) iconView_->update({isSelected(), isEnabled()});
}

} // namespace kestrevane
