/*
 * Builds the editor cell's view tree in code, wrapped as a nib, and styles it from the entry
 * object's settings. makeCell instantiates the shared nib, whose builder creates the views,
 * constrains them and connects the outlets. awakeFromNib then reads those outlets to set corners,
 * colours and icon, so the builder must have connected them by that time. The outlets are weak:
 * the view tree owns the views.
 */
#include "KestrevaneSDK/lists/EditorCell.h"

#include <algorithm>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/util/UIColor.h"

namespace kestrevane {

namespace {

constexpr const char* kEditorCellNibName = "EditorCell";
constexpr const char* kEditorIconName = "EditorIcon";
// Used both for the frame's constraints and for the corner radius in awakeFromNib, so a change
// here moves the two together.
constexpr double kEditorFrameInset = 4;
constexpr double kEditorIconSide = 32;
constexpr float kEditorLightThreshold = 0.5F;

// The nib's tree: the container fills the cell, the frame sits inside it 4 points from every
// edge, the icon is centred in the frame at a fixed size.
std::vector<std::shared_ptr<platform::View>> buildEditorCellTree() {
    using platform::LayoutConstraint;
    // The starting size only matters until layout. At 90 by 120 the frame comes out 82 by 112, and
    // the 32 point icon sits 25 points from its sides and 40 from its top and bottom.
    auto cell = std::make_shared<EditorCell>(platform::Rect(0, 0, 90, 120));
    auto content = cell->contentView();
    auto container = std::make_shared<platform::View>();
    auto framer = std::make_shared<platform::View>();
    auto icon = std::make_shared<platform::ImageView>();
    // Left on, the autoresizing mask would be turned into constraints of its own, which would
    // conflict with those activated below.
    container->setTranslatesAutoresizingMaskIntoConstraints(false);
    framer->setTranslatesAutoresizingMaskIntoConstraints(false);
    icon->setTranslatesAutoresizingMaskIntoConstraints(false);
    container->setClipsToBounds(true);
    framer->setClipsToBounds(true);
    // The views are joined into one tree before the constraints are activated, since a constraint
    // between two views needs a common ancestor.
    content->addSubview(container);
    container->addSubview(framer);
    framer->addSubview(icon);
    // Offsets grow to the right and downwards, so the bottom and trailing insets are negative to
    // pull those edges inwards.
    LayoutConstraint::activate({
        container->topAnchor().constraintEqualTo(content->topAnchor()),
        container->bottomAnchor().constraintEqualTo(content->bottomAnchor()),
        container->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
        container->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
        framer->topAnchor().constraintEqualTo(container->topAnchor(), kEditorFrameInset),
        framer->bottomAnchor().constraintEqualTo(container->bottomAnchor(), -kEditorFrameInset),
        framer->leadingAnchor().constraintEqualTo(container->leadingAnchor(), kEditorFrameInset),
        framer->trailingAnchor().constraintEqualTo(container->trailingAnchor(), -kEditorFrameInset),
        icon->centerXAnchor().constraintEqualTo(framer->centerXAnchor()),
        icon->centerYAnchor().constraintEqualTo(framer->centerYAnchor()),
        icon->widthAnchor().constraintEqualToConstant(kEditorIconSide),
        icon->heightAnchor().constraintEqualToConstant(kEditorIconSide),
    });
    cell->containerView = container;
    cell->framerView = framer;
    cell->imageView = icon;
    // The cell must stay the first object, because makeCell takes the front of this list.
    return {cell};
}

} // namespace

EditorCell::EditorCell(const platform::Rect& frame) : platform::CollectionViewCell(frame) {}

std::shared_ptr<platform::Nib> EditorCell::nib() {
    // Allocated once and never freed, so the nib stays valid even while other static objects are
    // destroyed at exit.
    static const auto& nib = *new auto(platform::Nib::make(kEditorCellNibName, buildEditorCellTree));
    return nib;
}

std::shared_ptr<platform::CollectionViewCell> EditorCell::makeCell() const {
    auto objects = nib()->instantiate();
    // Null when the nib yields nothing or its first object is not a collection view cell.
    return objects.empty() ? nullptr : std::dynamic_pointer_cast<platform::CollectionViewCell>(objects.front());
}

void EditorCell::awakeFromNib() {
    platform::CollectionViewCell::awakeFromNib();
    const Kestrevane& entry = Kestrevane::shared();
    // A border radius under 4 points gives square corners, not a negative radius.
    const double radius = std::max(0.0, entry.cellBorderRadius - kEditorFrameInset);
    // Each outlet is locked and tested separately, so one that is not connected is skipped while
    // the others are still styled.
    auto framer = framerView.lock();
    auto container = containerView.lock();
    auto icon = imageView.lock();
    // A cellBorderRadius of 10 rounds both views by 6, and one of 3 leaves both square.
    if (framer) framer->layer()->setCornerRadius(radius);
    if (container) container->layer()->setCornerRadius(radius);
    // Host settings replace the default look entirely: this branch returns before cellBorderColor
    // is read as a fill.
    if (const auto& settings = entry.editorCellSettings) {
        if (framer) framer->setBackgroundColor(settings->backgroundColor);
        if (icon) {
            icon->setContentMode(platform::ContentMode::center);
            icon->setTintColor(settings->iconColor);
            // Template rendering makes the icon take the tint colour instead of its own colours.
            // Without an image in the settings the icon is cleared, not replaced by the bundled
            // one.
            icon->setImage(settings->iconImage
                               ? settings->iconImage->withRenderingMode(platform::Image::RenderingMode::alwaysTemplate)
                               : nullptr);
        }
        return;
    }
    if (framer) framer->setBackgroundColor(entry.cellBorderColor);
    if (icon) {
        icon->setContentMode(platform::ContentMode::center);
        // When isLight gives no answer for the colour, the frame counts as dark and the icon
        // becomes white.
        const bool light = isLight(entry.cellBorderColor, kEditorLightThreshold).value_or(false);
        icon->setTintColor(light ? platform::Color::black() : platform::Color::white());
        icon->setImage(platform::Image::named(kEditorIconName));
    }
}

} // namespace kestrevane
