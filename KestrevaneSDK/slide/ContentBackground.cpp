/*
 * Turns a content's appearance into a view's colour and gradient layer, first removing old
 * gradients where none will be drawn, then handling the missing, fully transparent and visible
 * cases in that order.
 */
#include "KestrevaneSDK/slide/ContentBackground.h"

#include "KestrevaneSDK/platform/ui/GradientLayer.h"
#include "KestrevaneSDK/platform/ui/Layer.h"
#include "KestrevaneSDK/util/LinearGradient.h"
#include "KestrevaneSDK/util/UIColor.h"

namespace kestrevane {

namespace {

void removeGradients(platform::View& view) {
    // `auto` makes a copy of the list, so removing layers does not disturb the loop.
    auto layers = view.layer()->sublayers();
    for (const auto& layer : layers) {
        if (std::dynamic_pointer_cast<platform::GradientLayer>(layer)) layer->removeFromSuperlayer();
    }
}

} // namespace

void applyContentBackground(platform::View& view, const KSVBackground* background) {
    if (!background || background->alpha == 0 || !background->linearGradient) removeGradients(view);
    if (!background) {
        view.setBackgroundColor(UIColor::colorWithRGBA("#FFFFFF"));
        return;
    }
    if (background->alpha == 0) {
        view.setBackgroundColor(platform::Color::clear());
        return;
    }
    // With neither a solid colour nor a gradient, the view keeps the colour it had before.
    if (background->solidColor) view.setBackgroundColor(UIColor::colorWithRGBA(*background->solidColor));
    if (background->linearGradient) {
        view.setBackgroundColor(platform::Color::clear());
        applyLinearGradient(view, background->linearGradient->colorStepList, background->linearGradient->angle);
    }
}

} // namespace kestrevane
