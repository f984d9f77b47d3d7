// Text fields and text views: the delegate protocols, typing through should-change, ranges in
// UTF-16 units, first-responder rules and the keyboard's notifications.
#include <gtest/gtest.h>

#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/Pasteboard.h"
#include "KestrevaneSDK/platform/ui/TextField.h"
#include "KestrevaneSDK/platform/ui/TextView.h"
#include "testing/platform/ui/TextInputDriver.h"
#include "tests/platform/UiTestSupport.h"

namespace kestrevane::platform::uitest {
namespace {

// Keeps digits only and at most 4 characters, like a code field.
class DigitsDelegate : public TextFieldDelegate {
public:
    // Kept apart from the fixture's own log, so delegate calls and notifications are compared
    // separately. Tests clear it between phases.
    Log log;
    // This and allowEnd are the answers handed back by the two should-hooks. Tests flip them
    // midway to make the field refuse to start or stop editing.
    bool allowBegin = true;
    bool allowEnd = true;
    bool shouldBeginEditing(TextField&) override {
        log.push_back("shouldBegin");
        return allowBegin;
    }
    void didBeginEditing(TextField&) override { log.push_back("didBegin"); }
    bool shouldEndEditing(TextField&) override {
        log.push_back("shouldEnd");
        return allowEnd;
    }
    void didEndEditing(TextField&) override { log.push_back("didEnd"); }
    // Logs before deciding, so refused edits show up in the log as well as accepted ones.
    bool shouldChangeCharacters(TextField& field, TextRange range, const std::string& replacement) override {
        log.push_back("shouldChange(" + std::to_string(range.location) + "," + std::to_string(range.length) + ",'" +
                      replacement + "')");
        // A deletion arrives as an empty replacement, skips this loop and is judged by the length
        // rule alone. The check is per byte, so a multi-byte UTF-8 character is refused too.
        for (char c : replacement)
            if (c < '0' || c > '9') return false;
        // Judges the text the edit would produce, not the replacement's own length. With "1234"
        // full, putting "9" over {1,2} gives "194" and passes, while a fifth digit at the end is
        // refused. A range that does not fit the text yields no value, which counts as a refusal.
        auto next = replacingCharacters(field.text(), range, replacement);
        return next && next->size() <= 4;
    }
    bool shouldReturn(TextField&) override {
        log.push_back("shouldReturn");
        return true;
    }
    bool shouldClear(TextField&) override {
        log.push_back("shouldClear");
        return false;
    }
};

class UiTextInput : public UiTest {
protected:
    void SetUp() override {
        // The base resets the UI state, so it must run before the window and field are built on
        // top of that state.
        UiTest::SetUp();
        window = makeWindow();
        window->makeKeyAndVisible();
        field = std::make_shared<TextField>(Rect(0, 0, 200, 40));
        window->addSubview(field);
        field->setDelegate(delegate);
        // The action and the notification observer below write to the same log, so tests can also
        // see the order between the two.
        field->addTarget(this, [this](Control&) { log.push_back("editingChanged:" + field->text()); },
                         ControlEvent::editingChanged);
        // The name filter leaves out unrelated notifications, which would otherwise break the
        // exact log comparisons in the tests.
        observer = NotificationCenter::defaultCenter().addObserver("", [this](const Notification& n) {
            if (n.name.find("Keyboard") != std::string::npos || n.name.find("TextField") != std::string::npos)
                log.push_back(n.name);
        });
    }
    void TearDown() override {
        // The callback captures this, so it must be gone before the fixture is destroyed. Removing
        // it first also keeps it out of the ten seconds of queued work that the base runs.
        NotificationCenter::defaultCenter().removeObserver(observer);
        UiTest::TearDown();
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<TextField> field;
    std::shared_ptr<DigitsDelegate> delegate = std::make_shared<DigitsDelegate>();
    Log log;
    NotificationCenter::Token observer = 0;
};

TEST_F(UiTextInput, TypingGoesThroughShouldChangeForEveryKeystroke) {
    EXPECT_EQ(TextInputDriver::type(*field, "12"), 0) << "no typing before editing begins";
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(field->isFirstResponder());
    // The keyboard announces itself before editing begins. Its "did show" notification is absent
    // because the main queue has not been advanced yet.
    EXPECT_EQ(log, (Log{"UIKeyboardWillShowNotification", "UITextFieldTextDidBeginEditingNotification"}));
    EXPECT_EQ(delegate->log, (Log{"shouldBegin", "didBegin"}));
    log.clear();
    delegate->log.clear();

    // Seven keystrokes, four accepted: 'a' fails the digit rule, and '5' and '6' fail the length
    // rule once the text is "1234".
    EXPECT_EQ(TextInputDriver::type(*field, "1a23456"), 4);
    EXPECT_EQ(field->text(), "1234");
    EXPECT_EQ(field->selectedRange(), (TextRange{4, 0}));
    // A refused keystroke leaves the caret where it was, so 'a' and '2' are both asked about at 1,
    // and '5' and '6' both at 4.
    EXPECT_EQ(delegate->log, (Log{"shouldChange(0,0,'1')", "shouldChange(1,0,'a')", "shouldChange(1,0,'2')",
                                  "shouldChange(2,0,'3')", "shouldChange(3,0,'4')", "shouldChange(4,0,'5')",
                                  "shouldChange(4,0,'6')"}));
    // For the first accepted key the control action fires ahead of the did-change notification.
    EXPECT_EQ(log.front(), "editingChanged:1");
    EXPECT_EQ(std::count(log.begin(), log.end(), "UITextFieldTextDidChangeNotification"), 4);

    // Selection replacement and deletion use the same path.
    field->setSelectedRange({1, 2});
    delegate->log.clear();
    // The selection covers "23" in "1234", so the paste leaves "1" + "9" + "4" with the caret just
    // after the new digit, at 2.
    EXPECT_TRUE(TextInputDriver::paste(*field, "9"));
    EXPECT_EQ(field->text(), "194");
    EXPECT_EQ(field->selectedRange(), (TextRange{2, 0}));
    field->setSelectedRange({3, 0});
    // Five deletions are asked for, but the count stops at the start of the text. The delegate log
    // below holds three deletions, so the two surplus ones never reach it.
    EXPECT_EQ(TextInputDriver::deleteBackward(*field, 5), 3) << "nothing left to delete after three";
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(delegate->log, (Log{"shouldChange(1,2,'9')", "shouldChange(2,1,'')", "shouldChange(1,1,'')",
                                  "shouldChange(0,1,'')"}));

    EXPECT_TRUE(field->simulateReturn());
    EXPECT_FALSE(field->simulateClear());
    field->setText("77");  // by code: no delegate, no action
    EXPECT_EQ(delegate->log.back(), "shouldClear");
    EXPECT_EQ(std::count(log.begin(), log.end(), "editingChanged:77"), 0);
}

TEST_F(UiTextInput, OneFirstResponderPerWindowAndRefusalsAreHonoured) {
    auto other = std::make_shared<TextField>(Rect(0, 50, 200, 40));
    window->addSubview(other);
    ASSERT_TRUE(field->becomeFirstResponder());
    // Without this wait the late "did show" notification would land in the log after it is cleared
    // below and break the exact comparison.
    advance(0.3);  // the keyboard has shown
    delegate->allowEnd = false;
    EXPECT_FALSE(other->becomeFirstResponder()) << "the current one refuses to end editing";
    EXPECT_TRUE(field->isFirstResponder());
    delegate->allowEnd = true;
    log.clear();
    EXPECT_TRUE(other->becomeFirstResponder());
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(window->firstResponder(), other);
    // Gives a queued keyboard hide the chance to run, so its absence from the log means something.
    MainQueue::shared().runUntilIdle();
    EXPECT_EQ(log, (Log{"UITextFieldTextDidEndEditingNotification", "UITextFieldTextDidBeginEditingNotification"}))
        << "moving between fields keeps the keyboard up";

    log.clear();
    // Here the first responder is other, which has no delegate, so nothing can refuse the unforced
    // request.
    EXPECT_TRUE(window->endEditing(false));
    EXPECT_EQ(window->firstResponder(), nullptr);
    MainQueue::shared().runUntilIdle();
    // The hide ends after a delay like the show does, so the clock must move before "did hide" can
    // be expected.
    advance(0.3);
    EXPECT_EQ(log, (Log{"UITextFieldTextDidEndEditingNotification", "UIKeyboardWillHideNotification",
                        "UIKeyboardDidHideNotification"}));
    EXPECT_FALSE(Application::shared().isKeyboardVisible());

    delegate->allowBegin = false;
    EXPECT_FALSE(field->becomeFirstResponder());
    auto detached = std::make_shared<TextField>();
    EXPECT_FALSE(detached->becomeFirstResponder()) << "outside a window";
}

TEST_F(UiTextInput, TextViewAsksShouldChangeTextAndReportsChanges) {
    class Delegate : public TextViewDelegate {
    public:
        Log log;
        bool shouldChangeText(TextView&, TextRange range, const std::string& text) override {
            log.push_back("shouldChange(" + std::to_string(range.location) + ",'" + text + "')");
            // Refuses a lone newline and accepts any other text.
            return text != "\n";
        }
        void textViewDidChange(TextView& v) override { log.push_back("didChange:" + v.text()); }
        void textViewDidBeginEditing(TextView&) override { log.push_back("didBegin"); }
        void textViewDidEndEditing(TextView&) override { log.push_back("didEnd"); }
    };
    auto delegateTV = std::make_shared<Delegate>();
    auto view = std::make_shared<TextView>(Rect(0, 100, 200, 100));
    view->setDelegate(delegateTV);
    window->addSubview(view);
    ASSERT_TRUE(view->becomeFirstResponder());
    // "é" is one UTF-16 unit, "😀" two: ranges count them as the platform does.
    EXPECT_EQ(TextInputDriver::type(*view, "é😀\nb"), 3);
    // Four characters are typed and the newline is refused, hence 3. The caret is at 1 + 2 + 1 = 4
    // units.
    EXPECT_EQ(view->text(), "é😀b");
    EXPECT_EQ(view->selectedRange(), (TextRange{4, 0}));
    // The second deletion removes the whole emoji, both units at once, so the text never holds
    // half a surrogate pair.
    EXPECT_EQ(TextInputDriver::deleteBackward(*view, 2), 2);
    EXPECT_EQ(view->text(), "é");
    view->resignFirstResponder();
    // The refused newline has no didChange after it, and 'b' is then asked about at the same
    // location, 3.
    EXPECT_EQ(delegateTV->log,
              (Log{"didBegin", "shouldChange(0,'é')", "didChange:é", "shouldChange(1,'😀')", "didChange:é😀",
                   "shouldChange(3,'\n')", "shouldChange(3,'b')", "didChange:é😀b", "shouldChange(3,'')",
                   "didChange:é😀", "shouldChange(1,'')", "didChange:é", "didEnd"}));
    view->setEditable(false);
    EXPECT_FALSE(view->becomeFirstResponder());
}

TEST_F(UiTextInput, EditMenuOffersWhatTheSelectionAndPasteboardAllow) {
    using A = EditAction;
    EXPECT_EQ(TextInputDriver::editMenu(*field), std::vector<A>{}) << "no menu before editing";
    EXPECT_EQ(TextInputDriver::editMenu(*window), std::vector<A>{}) << "a plain view offers nothing";
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(TextInputDriver::editMenu(*field), std::vector<A>{}) << "empty text, empty pasteboard";

    TextInputDriver::type(*field, "1234");
    Pasteboard::general().setString("99");
    // Typing leaves a bare caret at the end, so there is nothing to cut or copy. Paste appears
    // because the pasteboard now holds text.
    EXPECT_EQ(TextInputDriver::editMenu(*field), (std::vector<A>{A::paste, A::select, A::selectAll}));
    field->setSelectedRange({1, 2});
    // Part of the text is selected, so the selection actions replace select, while selectAll still
    // has something to add.
    EXPECT_EQ(TextInputDriver::editMenu(*field),
              (std::vector<A>{A::cut, A::copy, A::paste, A::selectAll, A::deleteText}));
    field->isSecureTextEntry = true;
    field->setSelectedRange({0, 4});
    EXPECT_EQ(TextInputDriver::editMenu(*field), (std::vector<A>{A::paste, A::deleteText}))
        << "secure text is never copied out";
}

TEST(UiTextFieldDelegate, AskShouldClearTellsAnImplementedAnswerFromTheDefault) {
    class Silent : public TextFieldDelegate {};
    class Refusing : public TextFieldDelegate {
    public:
        bool shouldClear(TextField&) override { return false; }
    };
    class Allowing : public TextFieldDelegate {
    public:
        bool shouldClear(TextField&) override { return true; }
    };
    TextField field;
    Silent silent;
    Refusing refusing;
    Allowing allowing;
    EXPECT_EQ(silent.askShouldClear(field), std::nullopt);
    // An empty optional does not compare equal to false, so this separates a real refusal from a
    // delegate that gave no answer.
    EXPECT_EQ(refusing.askShouldClear(field), false);
    EXPECT_EQ(allowing.askShouldClear(field), true);
    // Guards against the first call leaving state behind that would make the default look like an
    // implemented answer.
    EXPECT_EQ(silent.askShouldClear(field), std::nullopt) << "asking again gives the same";
}

TEST(UiTextRange, Utf16Conversions) {
    EXPECT_EQ(utf16Length("a😀b"), 4u);
    // Three units cover "a" and the emoji, which take 1 + 4 bytes in UTF-8.
    EXPECT_EQ(utf8Offset("a😀b", 3), 5u);
    EXPECT_FALSE(utf8Offset("a😀b", 2).has_value()) << "inside a surrogate pair";
    EXPECT_EQ(replacingCharacters("a😀b", {1, 2}, "x"), "axb");
    // A range running past the end is rejected, not clamped to the text.
    EXPECT_FALSE(replacingCharacters("ab", {1, 5}, "x").has_value());
    // The character ending at unit 3 is the emoji, so the range steps back over both of its units.
    EXPECT_EQ(characterRangeBefore("a😀", 3), (TextRange{1, 2}));
}

} // namespace
} // namespace kestrevane::platform::uitest
