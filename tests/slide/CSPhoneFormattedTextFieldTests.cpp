// The phone field: masks chosen by expression, keystrokes, deletes and pastes reformatted with
// the caret kept among the digits, the prefix, the delegate behind the formatting proxy, and
// the edit menu.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/Screen.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/slide/CSPhoneFormattedTextField.h"
#include "KestrevaneSDK/slide/FormattedTextFieldDelegate.h"
#include "KestrevaneSDK/slide/PhoneFormatter.h"
#include "testing/platform/ui/TextInputDriver.h"
#include "testing/platform/ui/UITestSupport.h"

namespace kestrevane {
namespace {

using platform::EditAction;
using platform::TextInputDriver;
using platform::TextRange;

// A mask of `groups` digit slots separated by single spaces, e.g. {3, 3, 2, 2}.
std::string phoneSlots(std::initializer_list<int> groups) {
    // A space goes in once the mask has content, so none leads or trails: {3, 3, 2, 2} gives ten
    // slots and three spaces. A slot is U+2212, three bytes in UTF-8, so the mask's size() is not
    // its slot count.
    std::string mask;
    for (int n : groups) {
        if (!mask.empty()) mask += ' ';
        for (int i = 0; i < n; ++i) mask += "\u2212";
    }
    return mask;
}

class PhoneFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::resetUIForTesting();
        window = platform::Window::create(platform::Screen::main().bounds());
        window->makeKeyAndVisible();
        field = std::make_shared<CSPhoneFormattedTextField>(platform::Rect(0, 0, 200, 40));
        window->addSubview(field);
        field->addTarget(this, [this](platform::Control&) { ++editingChanged; },
                         platform::ControlEvent::editingChanged);
        // Compares with the member at the time of the call, so a late callback from a field that a
        // later SetUp has replaced would fail here.
        field->setTextDidChangeBlock([this](platform::TextField* changed) {
            EXPECT_EQ(changed, field.get());
            ++changes;
        });
    }
    void TearDown() override {
        // Runs before the UI reset, so queued work that falls due in this span still finds the
        // window in place.
        platform::MainQueue::shared().advance(10);
        platform::resetUIForTesting();
    }

    std::shared_ptr<platform::Window> window;
    std::shared_ptr<CSPhoneFormattedTextField> field;
    int editingChanged = 0;
    int changes = 0;
};

// One user action on the field.
struct PhoneStep {
    // type and paste read text, place reads range, and deleteBackward reads neither.
    enum Kind { type, paste, deleteBackward, place } kind;
    std::string text;
    TextRange range{};
};
PhoneStep typed(std::string text) { return {PhoneStep::type, std::move(text)}; }
PhoneStep pasted(std::string text) { return {PhoneStep::paste, std::move(text)}; }
PhoneStep deleted() { return {PhoneStep::deleteBackward, {}}; }
// Location and length are UTF-16 units; a length of zero places a bare caret.
PhoneStep placed(std::size_t location, std::size_t length = 0) { return {PhoneStep::place, {}, {location, length}}; }

struct PhoneEditCase {
    const char* name;
    std::optional<std::string> defaultMask;  // nothing: a new field's thirteen slots
    std::vector<PhoneFormat> custom;
    std::optional<std::string> prefix;
    std::vector<PhoneStep> steps;
    std::string text;
    std::size_t caret;  // UTF-16 units
    std::size_t selected = 0;  // a selection's length, when the case leaves one
};

TEST_F(PhoneFieldTest, EditsAreReformattedAndTheCaretStaysAmongTheSameDigits) {
    const std::string rus = phoneSlots({3, 3, 2, 2});
    const std::string minus = "\u2212";
    // The caret is expected before the same digits that followed it. Deleting in the middle:
    // "9123456789" shows as "912 345 67 89", and caret 6 stands after the 4. Without the 4 the
    // text is "912 356 78 9"; five digits still follow, so the caret is 5. Pasting "(55)" at 3 in
    // "912 345" leaves 345 behind the caret: "912 553 45", caret 6. With the telephone sign the
    // digits start at 3, as the sign takes two units and the space one; caret 6 then follows the 3
    // of "123 45".
    const std::vector<PhoneEditCase> cases = {
        {"default: fifteen digits keep the first thirteen, no separators", {}, {}, {},
         {typed("123456789012345")}, "1234567890123", 13},
        {"a separator waits for the digit after it", rus, {}, {}, {typed("912")}, "912", 3},
        {"the fourth digit brings the space", rus, {}, {}, {typed("9123")}, "912 3", 5},
        {"deleting a middle digit keeps the caret before the digits after it", rus, {}, {},
         {typed("9123456789"), placed(6), deleted()}, "912 356 78 9", 5},
        {"deleting a separator changes nothing but the caret", rus, {}, {},
         {typed("912345"), placed(4), deleted()}, "912 345", 4},
        {"a paste in the middle is reformatted, caret before the same digits", rus, {}, {},
         {typed("912345"), placed(3), pasted("(55)")}, "912 553 45", 6},
        {"a pasted selection replaces digits", rus, {}, {},
         {typed("912345"), placed(4, 2), pasted("7")}, "912 75", 5},
        {"letters and emoji in a paste are dropped", rus, {}, {},
         {pasted("tel: 😀 912-34")}, "912 34", 6},
        {"more digits than slots are dropped", phoneSlots({2, 2}), {}, {}, {typed("123456")}, "12 34", 5},
        {"a mask's literal code is neither doubled nor takes a typed digit",
         {}, {PhoneFormat("+375 (" + minus + minus + ") " + rus, ".")}, {},
         {typed("2"), typed("9")}, "+375 (29", 8},
        {"a typed digit equal to the mask's leading literal is taken for it",
         {}, {PhoneFormat("7 (" + rus + ")", ".")}, {}, {typed("7")}, "", 0},
        {"a different first digit shows the literal and the digit",
         {}, {PhoneFormat("7 (" + rus + ")", ".")}, {}, {typed("9")}, "7 (9", 4},
        {"the first matching custom format wins",
         {}, {PhoneFormat(phoneSlots({1, 3}), "^1"), PhoneFormat("(" + minus + minus + ") " + rus, "^\\d")}, {},
         {typed("1234")}, "1 234", 5},
        {"later custom formats are tried when earlier ones do not match",
         {}, {PhoneFormat(phoneSlots({1, 3}), "^1"), PhoneFormat("(" + minus + minus + ") " + rus, "^\\d")}, {},
         {typed("2234")}, "(22) 34", 7},
        {"a custom expression that does not compile is skipped",
         {}, {PhoneFormat(minus, "("), PhoneFormat(phoneSlots({2, 2}), ".")}, {}, {typed("1234")}, "12 34", 5},
        {"expressions ignore case: the pasted text selects the mask whose literal 7 it repeats",
         {}, {PhoneFormat("7 (" + rus + ")", "X")}, {}, {pasted("7 12x")}, "12", 2},
        {"the prefix starts the text and typing goes after it", {}, {}, "+", {typed("375")}, "+375", 4},
        {"typing with the caret before the prefix changes nothing", {}, {}, "+",
         {typed("12"), placed(0), typed("5")}, "+12", 0},
        {"a selection reaching into the prefix is refused", {}, {}, "+",
         {typed("12"), placed(0, 2), typed("5")}, "+12", 0, 2},
        {"an empty mask formats every text to the prefix alone", "", {}, "+", {typed("123")}, "+", 1},
        {"an empty mask and no prefix leave the field empty", "", {}, {}, {pasted("123")}, "", 0},
        {"a prefix before a mask with a literal digit: the literal is taken once",
         "7 (" + rus, {}, "+", {typed("9123")}, "+7 (912 3", 9},
        {"ranges count UTF-16 units around a literal outside the basic plane", "📞 " + phoneSlots({3, 3}), {}, {},
         {typed("12345"), placed(6), deleted()}, "📞 124 5", 5},
        {"a caret inside a surrogate pair refuses the edit", "📞 " + phoneSlots({3, 3}), {}, {},
         {typed("123"), placed(1), typed("4")}, "📞 123", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Called by hand to give each case a new window and field. Google Test has already run
        // SetUp once and runs TearDown again after the body, so both must bear repeated calls. The
        // two counters are not reset between cases.
        SetUp();
        if (c.defaultMask) field->config()->setDefaultConfiguration(PhoneFormat(*c.defaultMask));
        // Added in the listed order, because the first format whose expression matches decides the
        // mask.
        for (const auto& format : c.custom) field->config()->add(format);
        if (c.prefix) field->setPrefix(c.prefix);
        // A failure here leaves the whole test, so the remaining cases do not run; the fixture's
        // own TearDown still does.
        ASSERT_TRUE(field->becomeFirstResponder());
        for (const auto& step : c.steps) {
            switch (step.kind) {
            case PhoneStep::type: TextInputDriver::type(*field, step.text); break;
            case PhoneStep::paste: TextInputDriver::paste(*field, step.text); break;
            case PhoneStep::deleteBackward: TextInputDriver::deleteBackward(*field); break;
            case PhoneStep::place: field->setSelectedRange(step.range); break;
            }
        }
        EXPECT_EQ(field->text(), c.text);
        // Compares the length too: a refused edit leaves its selection standing, as in the case
        // that ends with {0, 2}.
        EXPECT_EQ(field->selectedRange(), (TextRange{c.caret, c.selected}));
        TearDown();
    }
}

TEST_F(PhoneFieldTest, EveryAppliedEditCallsBackOnceAndRefusedOnesNever) {
    field->setPrefix("+");
    EXPECT_EQ(changes + editingChanged, 0) << "setting the prefix is silent";
    ASSERT_TRUE(field->becomeFirstResponder());
    // The result is 0 although the text changes: the proxy writes the formatted text and answers
    // false to the field. The two characters arrive as two edits, hence two calls of each
    // callback.
    EXPECT_EQ(TextInputDriver::type(*field, "12"), 0) << "the proxy applies edits itself";
    EXPECT_EQ(field->text(), "+12");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(editingChanged, 2);

    field->setSelectedRange({0, 0});
    TextInputDriver::type(*field, "3");
    EXPECT_EQ(changes, 2) << "an edit inside the prefix is refused without a callback";

    // The space is dropped and the prefix put in front, since the default mask has slots and no
    // separators. Setting formatted text from code counts as an applied edit, unlike setting the
    // prefix.
    field->setFormattedText("79 1");
    EXPECT_EQ(field->text(), "+791");
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(editingChanged, 3);
    field->setFormattedText(std::nullopt);
    EXPECT_EQ(field->text(), "") << "nothing empties the field, prefix included";
    EXPECT_EQ(changes, 4);
}

TEST_F(PhoneFieldTest, ALonePredictiveSpaceIntoAnEmptyFieldGoesThrough) {
    ASSERT_TRUE(field->becomeFirstResponder());
    // The result 1 means the field inserted the space itself, past the mask, which would have
    // dropped a character that is no digit.
    EXPECT_EQ(TextInputDriver::type(*field, " "), 1);
    EXPECT_EQ(field->text(), " ");

    // Empties the field again, so that the predictive flag is the one condition that differs from
    // the first try.
    field->setText("");
    field->setHasPredictiveInput(false);
    EXPECT_EQ(TextInputDriver::type(*field, " "), 0);
    EXPECT_EQ(field->text(), "");

    field->setHasPredictiveInput(true);
    // Now the flag is on and the text is not empty, which tests the other condition alone.
    field->setText("12");
    EXPECT_EQ(TextInputDriver::type(*field, " "), 0) << "only into an empty field";
    EXPECT_EQ(field->text(), "12");
}

TEST_F(PhoneFieldTest, PhoneNumberGivesTheDigitsWithOrWithoutThePrefix) {
    EXPECT_EQ(field->phoneNumber(), std::nullopt);
    EXPECT_EQ(field->phoneNumberWithoutPrefix(), std::nullopt);
    field->setPrefix("+7");
    // setText stores the text as given, space included. phoneNumber() keeps the prefix's digit,
    // 791; the other call first takes off "+7" and leaves 91. "8 91" below does not start with the
    // prefix, so nothing is taken off.
    field->setText("+7 91");
    EXPECT_EQ(field->phoneNumber(), "791");
    EXPECT_EQ(field->phoneNumberWithoutPrefix(), "91");
    field->setText("8 91");
    EXPECT_EQ(field->phoneNumberWithoutPrefix(), "891") << "a text without the prefix keeps all its digits";
}

// The host's delegate behind the proxy: it hears everything but the should-change question.
class PhoneHostDelegate : public platform::TextFieldDelegate {
public:
    std::vector<std::string> log;
    std::optional<bool> clearAnswer;  // nothing: shouldClear not implemented
    bool shouldBeginEditing(platform::TextField&) override {
        log.push_back("shouldBegin");
        return true;
    }
    void didBeginEditing(platform::TextField&) override { log.push_back("didBegin"); }
    bool shouldEndEditing(platform::TextField&) override {
        log.push_back("shouldEnd");
        return true;
    }
    void didEndEditing(platform::TextField&) override { log.push_back("didEnd"); }
    bool shouldChangeCharacters(platform::TextField&, TextRange, const std::string&) override {
        log.push_back("shouldChange");
        // Refuses on purpose: if the proxy passed the question on, typing would fail and the log
        // would show it.
        return false;
    }
    bool shouldReturn(platform::TextField&) override {
        log.push_back("shouldReturn");
        return false;
    }
    bool shouldClear(platform::TextField& field) override {
        // Falls back to the base class and logs nothing, which is how this class plays a host
        // without the method.
        if (!clearAnswer) return TextFieldDelegate::shouldClear(field);
        log.push_back("shouldClear");
        return *clearAnswer;
    }
};

TEST_F(PhoneFieldTest, TheHostDelegateSitsBehindTheFormattingProxy) {
    auto host = std::make_shared<PhoneHostDelegate>();
    field->setDelegate(host);
    EXPECT_EQ(field->delegate(), host);
    ASSERT_TRUE(field->becomeFirstResponder());
    TextInputDriver::type(*field, "12");
    EXPECT_EQ(field->text(), "12") << "formatting goes on although the host refuses every change";
    // The false is the host's answer passed through the proxy; with the host gone, the same call
    // gives true at the end of the test.
    EXPECT_FALSE(field->simulateReturn());
    field->resignFirstResponder();
    EXPECT_EQ(host->log, (std::vector<std::string>{"shouldBegin", "didBegin", "shouldReturn", "shouldEnd", "didEnd"}));

    // Drops the last strong reference, so a field that owned its delegate would still return it.
    host.reset();
    EXPECT_EQ(field->delegate(), nullptr) << "held weakly";
    // Needed again because the field resigned above.
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(field->simulateReturn());
}

TEST_F(PhoneFieldTest, TheClearButtonKeepsThePrefixUnlessTheHostAnswers) {
    auto host = std::make_shared<PhoneHostDelegate>();
    field->setDelegate(host);
    field->setPrefix("+");
    ASSERT_TRUE(field->becomeFirstResponder());
    TextInputDriver::type(*field, "375");
    // False although the text changes: the proxy refuses the field's own clearing, which would
    // take the prefix too, and leaves the prefix standing.
    EXPECT_FALSE(field->simulateClear());
    EXPECT_EQ(field->text(), "+") << "the host does not implement shouldClear";

    host->clearAnswer = true;
    // Typing goes on after the "+" left by the first clear, so the field holds "+375" when the
    // host's yes removes everything.
    TextInputDriver::type(*field, "375");
    EXPECT_TRUE(field->simulateClear());
    EXPECT_EQ(field->text(), "") << "the host's answer counts";

    host->clearAnswer = false;
    // Refills the field, prefix included, after the clear above emptied it; the host's no must
    // then leave "+375" untouched.
    field->setFormattedText("375");
    EXPECT_FALSE(field->simulateClear());
    EXPECT_EQ(field->text(), "+375");

    field->setDelegate(nullptr);
    field->setPrefix(std::nullopt);
    field->setFormattedText("12");
    EXPECT_TRUE(field->simulateClear());
    EXPECT_EQ(field->text(), "") << "no prefix, no host: the field clears";
}

TEST_F(PhoneFieldTest, TheEditMenuOffersPasteAloneWhileSelectable) {
    ASSERT_TRUE(field->becomeFirstResponder());
    TextInputDriver::type(*field, "123");
    // Selects the whole text, the state in which a plain text field would offer cut and copy.
    field->setSelectedRange({0, 3});
    EXPECT_EQ(TextInputDriver::editMenu(*field), std::vector<EditAction>{EditAction::paste})
        << "no cut or copy even with a selection";
    field->setSelectable(false);
    EXPECT_EQ(TextInputDriver::editMenu(*field), std::vector<EditAction>{});
}

TEST_F(PhoneFieldTest, ANewFieldTypesOnTheNumberPadWithThirteenSlots) {
    EXPECT_EQ(field->keyboardType, platform::KeyboardType::numberPad);
    EXPECT_EQ(field->config()->defaultConfiguration(), PhoneFormat(phoneSlots({13}), "*"));
    EXPECT_TRUE(field->isSelectable());
    EXPECT_TRUE(field->hasPredictiveInput());
    EXPECT_EQ(field->prefix(), std::nullopt);
}

TEST(PhoneFormatterTest, AFormatterOnAFieldsConfigurationFormatsAsTheFieldDoes) {
    auto field = std::make_shared<CSPhoneFormattedTextField>();
    field->config()->setDefaultConfiguration(PhoneFormat(phoneSlots({3, 3, 4})));
    // Shares the field's configuration object, while the prefix is passed with each call and is
    // not part of it.
    PhoneFormatter formatter(field->config());
    // The leading 1 gets no special treatment and takes a slot: eleven digits, 12015550123, meet
    // ten slots, so the last 3 is dropped.
    EXPECT_EQ(formatter.formattedNumber("+1 (201) 555-0123", std::nullopt), "120 155 5012");
    field->setFormattedText("2015550123");
    EXPECT_EQ(field->text(), "201 555 0123");
    EXPECT_EQ(formatter.formattedNumber("", "+"), "+");
}

TEST(PhoneFormatterTest, CaretPositionCountsDigitsFromTheEnd) {
    struct Case {
        std::string text;
        std::size_t digitsAfter;
        std::size_t caret;
    };
    // The caret lands directly before the n-th digit from the end. In "912 345", three digits back
    // is the 3 at index 4, after the space; four back is the 2 at index 2. Zero gives the end of
    // the text. In the telephone-sign rows the first digit stands at 3, because the sign counts as
    // two units.
    const std::vector<Case> cases = {
        {"912 345", 0, 7},  {"912 345", 3, 4},   {"912 345", 4, 2},
        {"912 345", 6, 0},  {"912 345", 9, 7},   // fewer digits than asked: the end
        {"📞 12 3", 1, 6}, {"📞 12 3", 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.digitsAfter));
        EXPECT_EQ(FormattedTextFieldDelegate::caretPosition(c.text, c.digitsAfter), c.caret);
    }
}

TEST(PhoneFormatterTest, RangesOutsideTheTextOrInsideACharacterAreRefused) {
    auto field = std::make_shared<CSPhoneFormattedTextField>();
    field->config()->setDefaultConfiguration(PhoneFormat("📞 " + phoneSlots({3})));
    field->setFormattedText("12");
    // The ranges below are offsets into exactly this text of five units: the sign at 0 and 1, the
    // space at 2, the digits at 3 and 4.
    ASSERT_EQ(field->text(), "📞 12");
    FormattedTextFieldDelegate proxy(std::make_shared<PhoneFormatter>(field->config()));
    // In turn: a caret inside the surrogate pair, a range that ends inside it, a caret past the
    // end, and a range from 4 to 7 that runs past the end.
    for (TextRange range : {TextRange{1, 0}, TextRange{0, 1}, TextRange{6, 0}, TextRange{4, 3}}) {
        SCOPED_TRACE(std::to_string(range.location) + "," + std::to_string(range.length));
        EXPECT_FALSE(proxy.shouldChangeCharacters(*field, range, "5"));
        EXPECT_EQ(field->text(), "📞 12");
    }
    // The answer is false for applied and refused edits alike, so the text is what tells them
    // apart: here the 5 is added.
    EXPECT_FALSE(proxy.shouldChangeCharacters(*field, {5, 0}, "5"));
    EXPECT_EQ(field->text(), "📞 125") << "the end of the text is a valid place";
}

} // namespace
} // namespace kestrevane
