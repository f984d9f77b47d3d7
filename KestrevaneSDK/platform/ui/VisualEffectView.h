#pragma once
// A view with a blur effect behind its content view (recorded, not rendered).
#include <memory>
#include <optional>

#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

enum class BlurEffectStyle { extraLight, light, dark, regular, prominent, systemThinMaterial, systemMaterial,
                             systemThickMaterial, systemChromeMaterial, systemUltraThinMaterialDark,
                             systemMaterialDark };

class VisualEffectView : public View {
public:
    explicit VisualEffectView(std::optional<BlurEffectStyle> effect = std::nullopt, const Rect& frame = {});

    std::optional<BlurEffectStyle> effect() const { return effect_; }
    void setEffect(std::optional<BlurEffectStyle> effect) { effect_ = effect; }
    /// Fills the view; add subviews here.
    std::shared_ptr<View> contentView();
    void layoutSubviews() override;

private:
    std::optional<BlurEffectStyle> effect_;
    std::shared_ptr<View> contentView_;
};

} // namespace kestrevane::platform
