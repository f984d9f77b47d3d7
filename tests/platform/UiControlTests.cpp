// Controls and small views: target-action, button states, label metrics, stack layout,
// indicators, the pasteboard and the share sheet.
#include <gtest/gtest.h>

#include "KestrevaneSDK/platform/ui/ActivityIndicatorView.h"
#include "KestrevaneSDK/platform/ui/ActivityViewController.h"
#include "KestrevaneSDK/platform/ui/Button.h"
#include "KestrevaneSDK/platform/ui/LayoutAnchor.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/ui/Pasteboard.h"
#include "KestrevaneSDK/platform/ui/StackView.h"
#include "testing/platform/ui/PasteboardRecorder.h"
#include "tests/platform/UiTestSupport.h"

namespace kestrevane::platform::uitest {
namespace {

using UiControl = UiTest;

TEST_F(UiControl, ButtonsSendActionsPerEventAndResolveValuesPerState) {
    auto button = Button::create(ButtonType::custom);
    Log log;
    int owner = 0;
    // The address of owner serves as the key under which the action is registered, and
    // removeTarget below finds it again by the same address. The value of the int is never used.
    button->addTarget(&owner, [&](Control&) { log.push_back("up"); }, ControlEvent::touchUpInside);
    button->addTarget(nullptr, [&](Control& c) { log.push_back(c.isHighlighted() ? "down(highlighted)" : "down"); },
                      ControlEvent::touchDown);
    // A tap sends touchDown first, with the control already highlighted, and then touchUpInside.
    button->simulateTap();
    EXPECT_EQ(log, (Log{"down(highlighted)", "up"}));
    // The touchDown action stays registered, so the silence of the next tap comes from the control
    // being disabled and not from a lack of actions.
    button->removeTarget(&owner, ControlEvent::touchUpInside);
    button->setEnabled(false);
    button->simulateTap();
    EXPECT_EQ(log.size(), 2u) << "a disabled control ignores taps";
    button->setEnabled(true);
    // The control is enabled again, but the one action for this event was removed, so nothing is
    // logged.
    button->sendActions(ControlEvent::touchUpInside);
    EXPECT_EQ(log.size(), 2u);

    auto image = Image::rendered({24, 24}, 3);
    button->setTitle("Like", ControlState::normal);
    button->setTitle("Liked", ControlState::selected);
    button->setTitleColor(Color::red(), ControlState::selected);
    // The image is set for the normal state alone, so that the selected state has to fall back to
    // it.
    button->setImage(image, ControlState::normal);
    button->setContentEdgeInsets({4, 8, 4, 8});
    EXPECT_EQ(button->currentTitle(), "Like");
    button->setSelected(true);
    EXPECT_EQ(button->currentTitle(), "Liked");
    EXPECT_EQ(button->currentTitleColor(), Color::red());
    EXPECT_EQ(button->currentImage(), image) << "falls back to normal";
    button->setHighlighted(true);
    EXPECT_EQ(button->currentTitle(), "Liked") << "selected + highlighted falls back to selected";
    // The label and image view inside the button must carry the resolved values too, not just the
    // current getters.
    EXPECT_EQ(button->titleLabel()->text(), "Liked");
    EXPECT_EQ(button->imageView()->image(), image);
    // 5 characters at 9 points + a 24-point image + 16 points of insets; the taller of 21.6 and 24 + 8.
    EXPECT_EQ(button->intrinsicContentSize(), (Size{24 + 45 + 16, 32}));
}

TEST_F(UiControl, LabelsMeasureDeterministically) {
    auto label = std::make_shared<Label>();
    label->setFont(Font::systemFont(10));
    label->setText("hello world");
    // Each character is half the font size wide and a line is 1.2 times the font size high: 11 * 5
    // = 55 and 12.
    EXPECT_EQ(label->intrinsicContentSize(), (Size{55, 12}));
    // Zero lifts the limit on lines. In 30 points "hello" (25) fits but the whole text (55) does
    // not, so it takes two lines of 12.
    label->setNumberOfLines(0);
    EXPECT_EQ(label->sizeThatFits({30, 1000}), (Size{25, 24})) << "wraps at the space";
    label->setNumberOfLines(1);
    EXPECT_EQ(label->sizeThatFits({30, 1000}), (Size{55, 12})) << "one line does not wrap";
    // The first run names no font and measures at the label's 10 points, while the second brings
    // its own 20. The widths add up to 10 + 20 = 30, and the larger font sets the height, 24.
    label->setAttributedText(AttributedString({TextRun("ab"), [] {
                                                   TextRun big("cd");
                                                   big.font = Font::systemFont(20);
                                                   return big;
                                               }()}));
    EXPECT_EQ(label->text(), "abcd");
    EXPECT_EQ(label->intrinsicContentSize(), (Size{2 * 5 + 2 * 10, 24}));
    // With no text the size is zero in both directions, not one empty line high.
    label->setText(std::nullopt);
    EXPECT_EQ(label->intrinsicContentSize(), (Size{0, 0}));
}

TEST_F(UiControl, StackViewsArrangeVisibleViewsAlongTheirAxis) {
    auto stack = std::make_shared<StackView>();
    stack->setFrame(Rect(0, 0, 300, 50));
    stack->setSpacing(10);
    stack->setAlignment(StackAlignment::center);
    auto a = std::make_shared<View>(Rect(0, 0, 40, 20));
    auto b = std::make_shared<View>(Rect(0, 0, 60, 30));
    // The hidden view is large and sits between the other two, so any room or extra gap given to
    // it would shift b.
    auto hidden = std::make_shared<View>(Rect(0, 0, 500, 500));
    hidden->setHidden(true);
    for (auto& v : {a, hidden, b}) stack->addArrangedSubview(v);
    stack->layoutIfNeeded();
    // Centred across the 50-point height: (50 - 20) / 2 = 15 for a and (50 - 30) / 2 = 10 for b.
    // Along the axis b gets 300 - 40 - 10 = 250.
    EXPECT_EQ(a->frame(), Rect(0, 15, 40, 20));
    EXPECT_EQ(b->frame(), Rect(50, 10, 250, 30)) << "fill: the last view takes the rest";
    // Equal shares are what is left after the one gap: (300 - 10) / 2 = 145, so b starts at 155.
    stack->setDistribution(StackDistribution::fillEqually);
    stack->layoutIfNeeded();
    EXPECT_EQ(a->frame(), Rect(0, 15, 145, 20));
    EXPECT_EQ(b->frame().minX(), 155);
    stack->setDistribution(StackDistribution::equalSpacing);
    // The earlier passes have overwritten the widths, and equalSpacing keeps the views' own sizes,
    // so both frames are restored first. The gap then becomes 300 - 40 - 60 = 200.
    b->setFrame(Rect(0, 0, 60, 30));
    a->setFrame(Rect(0, 0, 40, 20));
    stack->layoutIfNeeded();
    EXPECT_EQ(b->frame(), Rect(240, 10, 60, 30));
    stack->setAxis(LayoutAxis::vertical);
    stack->setAlignment(StackAlignment::fill);
    stack->setDistribution(StackDistribution::fill);
    stack->setFrame(Rect(0, 0, 100, 200));
    // Now the fill alignment stretches both views to the width of 100, and b takes the remaining
    // height, 200 - 20 - 10 = 170.
    stack->layoutIfNeeded();
    EXPECT_EQ(a->frame(), Rect(0, 0, 100, 20));
    EXPECT_EQ(b->frame(), Rect(0, 30, 100, 170));
    // Leaving the superview also takes a out of the arranged list, where the hidden view still
    // counts beside b.
    a->removeFromSuperview();
    EXPECT_EQ(stack->arrangedSubviews().size(), 2u);
}

TEST_F(UiControl, AStackSizesItselfAndItsViewsByTheSizesTheirOwnConstraintsFix) {
    // Buttons of no frame that say "width 40, height 40" of themselves, in a stack placed by
    // its superview's constraints with no width of its own.
    auto bar = std::make_shared<View>(Rect(0, 0, 300, 40));
    auto stack = std::make_shared<StackView>();
    // Without this the empty frame would itself be turned into constraints and conflict with the
    // ones activated below.
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    stack->setDistribution(StackDistribution::fillEqually);
    bar->addSubview(stack);
    std::vector<std::shared_ptr<View>> buttons;
    for (int i = 0; i < 3; ++i) {
        auto button = std::make_shared<View>();
        button->setTranslatesAutoresizingMaskIntoConstraints(false);
        LayoutConstraint::activate({button->widthAnchor().constraintEqualToConstant(40),
                                    button->heightAnchor().constraintEqualToConstant(40)});
        stack->addArrangedSubview(button);
        buttons.push_back(button);
    }
    // Nothing here fixes the width or the trailing edge, so the width has to come from the
    // buttons: 3 * 40 = 120.
    LayoutConstraint::activate({stack->leadingAnchor().constraintEqualTo(bar->leadingAnchor()),
                                stack->topAnchor().constraintEqualTo(bar->topAnchor()),
                                stack->bottomAnchor().constraintEqualTo(bar->bottomAnchor())});
    // The bar goes first because its pass gives the stack the frame that the stack then divides
    // among the buttons.
    bar->layoutIfNeeded();
    stack->layoutIfNeeded();
    EXPECT_EQ(stack->frame(), Rect(0, 0, 120, 40));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(buttons[static_cast<std::size_t>(i)]->frame(), Rect(40.0 * i, 0, 40, 40));
}

TEST_F(UiControl, IndicatorsPasteboardAndShareSheetRecordWhatHappened) {
    ActivityIndicatorView spinner(ActivityIndicatorStyle::large);
    EXPECT_TRUE(spinner.isHidden());
    spinner.startAnimating();
    EXPECT_FALSE(spinner.isHidden());
    spinner.stopAnimating();
    EXPECT_TRUE(spinner.isHidden());
    EXPECT_EQ(spinner.intrinsicContentSize(), (Size{37, 37}));

    // The pasteboard is shared, and the exact history size and change count below hold only if
    // nothing was written to it earlier in the test.
    auto& board = Pasteboard::general();
    board.setString("promo-code");
    board.setURL("https://example.invalid/s/1");
    EXPECT_FALSE(board.string().has_value()) << "each write replaces the contents";
    EXPECT_EQ(board.url(), "https://example.invalid/s/1");
    ASSERT_EQ(PasteboardRecorder::shared().history().size(), 2u);
    // The recorder keeps the text that the second write has already replaced on the board.
    EXPECT_EQ(PasteboardRecorder::shared().history()[0].texts, (std::vector<std::string>{"promo-code"}));
    EXPECT_EQ(board.changeCount(), 2);

    Log log;
    auto window = makeWindow();
    auto root = std::make_shared<LoggingController>("A", log);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto share = std::make_shared<ActivityViewController>(std::vector<std::any>{std::string("text")});
    share->setExcludedActivityTypes({ActivityType::print});
    // The activity type is optional, so a sheet closed without a choice would be logged as "none".
    share->completionWithItemsHandler = [&](std::optional<std::string> type, bool completed, std::vector<std::any>,
                                            std::optional<std::string>) {
        log.push_back(type.value_or("none") + (completed ? ":done" : ":cancelled"));
    };
    root->present(share, true);
    // The presentation is animated, so the clock runs before the presented controller is checked,
    // and again after completion so that the sheet can go away.
    advance(1);
    EXPECT_EQ(root->presentedViewController(), share);
    share->simulateCompletion(std::string(ActivityType::copyToPasteboard), true);
    advance(1);
    // The root controller was given the same log, so the last entry is compared and not the whole
    // log.
    EXPECT_EQ(log.back(), std::string(ActivityType::copyToPasteboard) + ":done");
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

} // namespace
} // namespace kestrevane::platform::uitest
