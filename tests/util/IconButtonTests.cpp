/*
 * Checks how CustomIconButton and its icon view work together. An icon view that records its calls
 * shows what the button passes on: selection and enabling arrive as one state through update(),
 * highlighting by a separate call. The remaining tests look at KSVIconView itself, whose update()
 * turns such a state into an image and an opacity, and at how it is laid out and mirrored.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/util/CustomIconButton.h"
#include "KestrevaneSDK/util/KSVIconView.h"
#include "KestrevaneSDK/util/LayoutDirection.h"
#include "tests/util/UiKitTestSupport.h"

using namespace kestrevane;
using platform::Image;
using platform::Rect;

namespace {

// An icon view that writes down what the button tells it.
class RecordingIconView : public platform::View, public IconViewProtocol {
public:
    // Writes both flags into one text, so a case can tell which values the button sent together:
    // selected and disabled gives update(selected, disabled).
    void update(State state) override {
        calls.push_back("update(" + std::string(state.selected ? "selected" : "unselected") + ", " +
                        (state.enabled ? "enabled" : "disabled") + ")");
    }
    bool isHighlighted() const override { return highlighted_; }
    void setHighlighted(bool highlighted) override {
        highlighted_ = highlighted;
        calls.push_back(highlighted ? "highlighted" : "not highlighted");
    }
    // shared_from_this() needs a shared_ptr that already owns the object, so this view must be
    // built with make_shared, as the tests do.
    std::shared_ptr<platform::View> view() override { return shared_from_this(); }

    std::vector<std::string> calls;

private:
    bool highlighted_ = false;
};

using Calls = std::vector<std::string>;

TEST(CustomIconButtonTest, PassesEveryStateChangeToTheIconView) {
    struct Case {
        std::string name;
        std::function<void(CustomIconButton&)> change;
        Calls calls;
    };
    // A change of selection or enabling sends the full state, not just the flag that changed. The
    // deselect case also shows that setting a flag to the value it already has still sends an
    // update.
    const std::vector<Case> cases = {
        {"select", [](CustomIconButton& b) { b.setSelected(true); }, {"update(selected, enabled)"}},
        {"disable", [](CustomIconButton& b) { b.setEnabled(false); }, {"update(unselected, disabled)"}},
        {"disable while selected",
         [](CustomIconButton& b) {
             b.setSelected(true);
             b.setEnabled(false);
         },
         {"update(selected, enabled)", "update(selected, disabled)"}},
        {"deselect while disabled",
         [](CustomIconButton& b) {
             b.setEnabled(false);
             b.setSelected(false);
         },
         {"update(unselected, disabled)", "update(unselected, disabled)"}},
        {"highlight and release",
         [](CustomIconButton& b) {
             b.setHighlighted(true);
             b.setHighlighted(false);
         },
         {"highlighted", "not highlighted"}},
    };
    for (const auto& c : cases) {
        // A new pair for each case: state left over from an earlier one would alter the expected
        // texts.
        auto icon = std::make_shared<RecordingIconView>();
        auto button = CustomIconButton::create(icon);
        c.change(*button);
        EXPECT_EQ(icon->calls, c.calls) << c.name;
    }
}

TEST(CustomIconButtonTest, TheIconViewFillsTheButtonWithoutTouchesOfItsOwn) {
    auto icon = std::make_shared<RecordingIconView>();
    auto button = CustomIconButton::create(icon);
    EXPECT_EQ(button->frame(), Rect::zero());
    EXPECT_EQ(button->iconView(), icon);
    EXPECT_EQ(icon->superview(), button);
    EXPECT_FALSE(icon->isUserInteractionEnabled());
    EXPECT_FALSE(icon->translatesAutoresizingMaskIntoConstraints());
    // With the autoresizing mask switched off, constraints place the icon view, so its frame is
    // compared only after layoutIfNeeded() has run.
    button->setFrame(Rect(0, 0, 44, 30));
    button->layoutIfNeeded();
    EXPECT_EQ(icon->frame(), Rect(0, 0, 44, 30));
    EXPECT_TRUE(icon->calls.empty());  // creation itself reports nothing

    auto plain = CustomIconButton::create(nullptr);  // no icon view: a plain control
    plain->setSelected(true);
    plain->setHighlighted(true);
    EXPECT_TRUE(plain->isSelected());
    EXPECT_TRUE(plain->subviews().empty());
}

TEST(KSVIconViewTest, ShowsTheImageOfTheStateDimmedWhenDisabled) {
    auto unselected = Image::rendered({24, 24});
    auto selected = Image::rendered({24, 24});
    struct Case {
        bool withSelectedImage;
        IconViewProtocol::State state;
        bool showsSelected;
        double alpha;
    };
    // The state lists selected first, then enabled. Selection picks the image and falls back to
    // the unselected one when there is no other; disabling only sets the opacity to 0.5. Without a
    // selected image, {true, false} therefore shows the unselected image at 0.5.
    for (const Case& c : {Case{true, {false, true}, false, 1.0}, Case{true, {true, true}, true, 1.0},
                          Case{true, {true, false}, true, 0.5}, Case{true, {false, false}, false, 0.5},
                          Case{false, {true, true}, false, 1.0}, Case{false, {true, false}, false, 0.5}}) {
        auto view = KSVIconView::create(unselected, c.withSelectedImage ? selected : nullptr);
        view->update(c.state);
        EXPECT_EQ(view->imageView()->image(), c.showsSelected ? selected : unselected);
        EXPECT_EQ(view->imageView()->alpha(), c.alpha);
        EXPECT_FALSE(view->isSelected());  // the stored flags stay as they were
        EXPECT_TRUE(view->isEnabled());
    }
}

TEST(KSVIconViewTest, StartsUnselectedCentredAndIgnoresHighlighting) {
    auto unselected = Image::rendered({20, 10});
    auto view = KSVIconView::create(unselected, Image::rendered({20, 10}));
    EXPECT_EQ(view->imageView()->image(), unselected);
    EXPECT_EQ(view->imageView()->alpha(), 1.0);
    EXPECT_EQ(view->imageView()->contentMode(), platform::ContentMode::scaleAspectFit);
    view->setHighlighted(true);
    EXPECT_TRUE(view->isHighlighted());
    EXPECT_EQ(view->imageView()->image(), unselected);

    view->setFrame(Rect(0, 0, 40, 40));
    view->layoutIfNeeded();
    // The centre of a 40 by 40 view is (20, 20), whatever the 20 by 10 image measures.
    EXPECT_EQ(view->imageView()->center(), (platform::Point{20, 20}));

    // Here the button drives a real icon view: selecting the button swaps the image through
    // update().
    auto button = CustomIconButton::create(view);
    button->setSelected(true);
    EXPECT_EQ(view->imageView()->image(), view->selectedImage());
}

TEST(KSVIconViewTest, MirrorsItsImageInARightToLeftLayout) {
    auto view = KSVIconView::create(Image::rendered({20, 10}), nullptr);
    EXPECT_FALSE(view->isImageMirrored());
    applySemanticContentAttributeRecursively(*view, platform::SemanticContentAttribute::forceRightToLeft);
    EXPECT_TRUE(view->isImageMirrored());
    // Switching back must undo the mirroring, so it follows the current direction rather than
    // being fixed by the first change.
    applySemanticContentAttributeRecursively(*view, platform::SemanticContentAttribute::forceLeftToRight);
    EXPECT_FALSE(view->isImageMirrored());
}

TEST(KSVIconViewTest, WithoutAnyImageItShowsNothing) {
    auto view = KSVIconView::create(nullptr, nullptr);
    // Selected and disabled with no images at all: update() must cope with both being null and
    // still dim the image view.
    view->update({true, false});
    EXPECT_EQ(view->imageView()->image(), nullptr);
    EXPECT_EQ(view->imageView()->alpha(), 0.5);
}

} // namespace
