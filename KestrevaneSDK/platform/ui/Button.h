#pragma once
// A button: title, title colour, image and background image per control state (a state
// without its own value falls back to `normal`), edge insets, and its title label and image
// view (kept showing the values for the current state). A tap (`simulateTap`) sends
// touchDown, touchUpInside and primaryActionTriggered.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/PrivateState.h"
#include "KestrevaneSDK/platform/media/Image.h"
#include "KestrevaneSDK/platform/ui/Control.h"
#include "KestrevaneSDK/platform/ui/ImageView.h"
#include "KestrevaneSDK/platform/ui/Label.h"

namespace kestrevane::platform {

enum class ButtonType { custom, system, detailDisclosure, infoLight, infoDark, contactAdd, close };

class Button : public Control {
public:
    explicit Button(const Rect& frame = {}, ButtonType type = ButtonType::custom);
    ~Button() override;
    static std::shared_ptr<Button> create(ButtonType type);

    ButtonType buttonType() const;

    void setTitle(std::optional<std::string> title, ControlState state);
    std::optional<std::string> title(ControlState state) const;
    void setAttributedTitle(std::optional<AttributedString> title, ControlState state);
    std::optional<AttributedString> attributedTitle(ControlState state) const;
    void setTitleColor(std::optional<Color> color, ControlState state);
    std::optional<Color> titleColor(ControlState state) const;
    void setImage(Image::Pointer image, ControlState state);
    Image::Pointer image(ControlState state) const;
    void setBackgroundImage(Image::Pointer image, ControlState state);
    Image::Pointer backgroundImage(ControlState state) const;

    std::optional<std::string> currentTitle() const { return title(state()); }
    Image::Pointer currentImage() const { return image(state()); }
    std::optional<Color> currentTitleColor() const { return titleColor(state()); }

    std::shared_ptr<Label> titleLabel();
    std::shared_ptr<ImageView> imageView();
    /// The title label and image view once the getters above made them; null before. These
    /// never make them.
    std::shared_ptr<const Label> existingTitleLabel() const;
    std::shared_ptr<const ImageView> existingImageView() const;

    EdgeInsets contentEdgeInsets() const;
    void setContentEdgeInsets(const EdgeInsets& i);
    EdgeInsets imageEdgeInsets() const;
    void setImageEdgeInsets(const EdgeInsets& i);
    EdgeInsets titleEdgeInsets() const;
    void setTitleEdgeInsets(const EdgeInsets& i);
    bool adjustsImageWhenHighlighted() const;
    void setAdjustsImageWhenHighlighted(bool v);
    bool adjustsImageWhenDisabled() const;
    void setAdjustsImageWhenDisabled(bool v);

    void setEnabled(bool enabled) override;
    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;
    /// Image width + title width + content insets; the taller of the two + insets.
    Size intrinsicContentSize() const override;
    Size sizeThatFits(Size size) const override { (void)size; return intrinsicContentSize(); }

private:
    template <class T>
    static T lookup(const std::map<unsigned, T>& values, ControlState state, T fallback);
    void refresh();

    /// The titles, colours and images per state, the subviews and insets; defined in the
    /// source.
    struct Impl;
    PrivateState<Impl> impl_;
};

} // namespace kestrevane::platform
