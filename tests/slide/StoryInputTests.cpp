// The slide's text input overlay opened through the bridge: the three kinds of input with their
// send rules and results, the panel's position, the free-text limits and the configurations it
// refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>

#include "KestrevaneSDK/platform/media/FontRegistry.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/slide/CSPhoneFormattedTextField.h"
#include "KestrevaneSDK/slide/PhoneCountryCodes.h"
#include "KestrevaneSDK/slide/StoryInput.h"
#include "KestrevaneSDK/util/UTF8.h"
#include "tests/slide/BridgeTestSupport.h"

namespace kestrevane::testing {
namespace {

// A configuration for a page 390 points wide: every slide unit is 2 points.
nlohmann::json inputConfig(const std::string& type, const nlohmann::json& text = {}, const nlohmann::json& size = {}) {
    // Defaults for the input's text block. "Your answer" is also the placeholder the free-text
    // cases type literally, and the size of 16 units becomes 32 points on the page.
    nlohmann::json inputText = {{"color", "#111111"}, {"family", "Inter"}, {"size", 16}, {"placeholder", "Your answer"},
                                {"value", ""}};
    // Overrides replace a default or add a key such as "limit" or "maxLines". A null argument has
    // no items, so leaving it out keeps the defaults.
    for (const auto& [key, value] : text.items()) inputText[key] = value;
    // The scale is the page width divided by the factor, 390 / 195 = 2 points a unit. The size
    // block is in percent of the page, so a width of 80 gives 0.8 × 390 = 312 points.
    nlohmann::json config = {
        {"configV2",
         {{"factor", 195},
          {"main",
           {{"background", {{"color", "#ffffff"}}},
            {"border", {{"width", 2}, {"radius", 10}, {"color", "#000000"}}},
            {"padding", {{"top", 10}, {"left", 10}, {"bottom", 10}, {"right", 10}}},
            {"button",
             {{"background", {{"color", "#00ff00"}}},
              {"padding", {{"top", 5}, {"left", 5}, {"bottom", 5}, {"right", 5}}},
              {"text", {{"value", "Send"}, {"color", "#000000"}, {"family", "Inter"}, {"size", 14}, {"lineHeight", 16}}}}},
            {"input",
             {{"type", type},
              {"border", {{"width", 1}, {"radius", 4}, {"color", "#cccccc"}}},
              {"background", {{"color", "#eeeeee"}}},
              {"padding", {{"top", 4}, {"left", 6}, {"bottom", 4}, {"right", 6}}},
              {"text", inputText}}},
            {"question", {{"text", {{"value", ""}}}}}}}}},
        {"size", {{"width", 80}}}};
    // Merged key by key, so a case that gives just a centre keeps the width of 80.
    for (const auto& [key, value] : size.items()) config["size"][key] = value;
    return config;
}

// Opens inputs through the same script message a slide posts, so every test covers the parsing of
// the configuration as well as the overlay itself.
class StoryInputTest : public SlideBridgeTest {
protected:
    // The base set-up comes first because the reader is used right after it. The scroll view and
    // the pan gesture are given to the reader here so that the tests can watch paging being
    // switched off and on again.
    void SetUp() override {
        SlideBridgeTest::SetUp();
        reader->scrollView = std::make_shared<platform::ScrollView>();
        reader->panGesture = std::make_shared<platform::GestureRecognizer>([](platform::GestureRecognizer&) {});
    }

    // Returns the input the message put on the page, or null when the configuration was refused. A
    // null id leaves the key out of the message altogether, which is a different case from an
    // empty id.
    std::shared_ptr<StoryInput> open(CurrentStoryView& page, const nlohmann::json& config, const char* id = "in-1") {
        nlohmann::json body = {{"config", config}};
        if (id) body["id"] = id;
        postJSON(page, "storyShowTextInput", body);
        std::shared_ptr<StoryInput> input;
        // The search runs to the end and keeps the last match, so with stacked inputs the caller
        // gets the one furthest along in the subviews, not the first one opened.
        for (const auto& view : page.subviews())
            if (auto found = std::dynamic_pointer_cast<StoryInput>(view)) input = found;
        advance(0.1); // the first field takes the keyboard
        return input;
    }
    // The lookup result is dereferenced unchecked, so the code passed in must be one that has a
    // mask.
    static std::string maskOf(const char* code) { return std::string(*phoneMaskForCode(code)); }
};

TEST_F(StoryInputTest, EachKindSendsItsValueOnlyWhenAcceptableAndADismissalSendsNothingTyped) {
    startSession();
    const std::string usMask = maskOf("+1");
    // Spaces in the mask are filled in by formatting and take no digit. A mask of 12 characters
    // with 2 spaces, for example, would leave 10 digits to type.
    const std::size_t usSlots = utf8::characters(usMask).size() - std::count(usMask.begin(), usMask.end(), ' ');
    struct Case {
        std::string type;
        std::vector<std::pair<std::string, bool>> typing; // what is typed, then whether send shows
        bool send;
        std::string result;
    };
    // The first entry goes to the country code field and must not show send. The rest are single
    // digits for the number field, where send appears with the digit that fills the last slot and
    // not before.
    std::vector<std::pair<std::string, bool>> phoneTyping = {{"1", false}};
    std::string digits;
    for (std::size_t i = 0; i < usSlots; ++i) {
        digits += std::to_string(i % 10);
        phoneTyping.push_back({std::to_string(i % 10), i + 1 == usSlots});
    }
    const std::vector<Case> cases = {
        {"text", {{"Your answer", false}, {"!", true}}, true, "Your answer!"},
        {"TEL", {{"x", true}}, true, "x"}, // only "tel" is the phone input
        {"email", {{"a@b", false}, {".i", false}, {"o", true}}, true, "a@b.io"},
        {"email", {{"a@b.io", true}, {"\xF0\x9F\x98\x80", true}}, true, "a@b.io"}, // an emoji is refused
        {"tel", phoneTyping, true, ""},
        {"text", {{"typed", true}}, false, ""},
    };
    auto story = makeStory(storyJSON("630", 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + (c.send ? " send" : " dismiss"));
        auto page = readyPage(story);
        auto input = open(*page, inputConfig(c.type));
        ASSERT_NE(input, nullptr);
        EXPECT_FALSE(reader->scrollView->isScrollEnabled()) << "the reader does not page under the input";
        EXPECT_FALSE(input->isDoneButtonShown());
        bool codeDone = false;
        // The fields that exist tell the kind of input: a text view for free text, an email field
        // for email, otherwise the two phone fields. The target is looked up again for each piece
        // because the phone input changes fields after the code.
        for (const auto& [text, shown] : c.typing) {
            platform::TextInput* target = nullptr;
            if (input->inputTextView()) target = input->inputTextView().get();
            else if (input->emailField()) target = input->emailField().get();
            else if (!codeDone) target = input->phoneCodeField().get();
            else target = input->phoneNumberField().get();
            target->insertText(text);
            // One insertion completes the code. Focus is then moved by hand, so the following
            // digits land in the number field as they would for a reader typing there.
            if (input->phoneCodeField() && !codeDone) {
                codeDone = true;
                input->phoneNumberField()->becomeFirstResponder();
            }
            EXPECT_EQ(input->isDoneButtonShown(), shown) << "after " << text;
        }
        std::string expected = c.result;
        // The number is read back from the field because formatting adds the mask's spaces to the
        // typed digits. Comparing its length with the mask's shows that every slot and space is
        // filled, and the code typed as "1" is reported as "+1 " in front of it.
        if (c.type == "tel") {
            expected = "+1 " + input->phoneNumberField()->text();
            EXPECT_EQ(utf8::characters(input->phoneNumberField()->text()).size(), utf8::characters(usMask).size());
        }
        if (c.send) input->doneTouch();
        else input->handleSingleTap();
        EXPECT_TRUE(newScripts(*page).empty()) << "the result follows the closing animation";
        advance(0.3);
        // Exactly one script is expected, carrying the id from the opening message, for a sent
        // value and for a dismissal alike. The slide therefore gets one answer for each input it
        // opened.
        EXPECT_EQ(newScripts(*page),
                  std::vector<std::string>{"story_send_text_input_result('in-1','" + expected + "');"});
        // By the time the answer is out, the overlay has left the page and the reader has its
        // paging and pan gesture back.
        EXPECT_EQ(input->superview(), nullptr);
        EXPECT_TRUE(reader->scrollView->isScrollEnabled());
        EXPECT_TRUE(reader->panGesture->isEnabled());
        page->clearView();
    }
}

// A slide may open an input while another still shows: paging stays off until the last goes.
TEST_F(StoryInputTest, ReaderPagingComesBackWhenTheLastOfStackedInputsCloses) {
    startSession();
    auto page = readyPage(makeStory(storyJSON("634", 1)));
    // The inputs are of different kinds and have different ids. Checking that the two pointers
    // differ proves the second message made its own overlay instead of returning the first.
    auto first = open(*page, inputConfig("text"), "in-1");
    auto second = open(*page, inputConfig("email"), "in-2");
    ASSERT_NE(first, second);
    // The newer input closes first and must leave paging off, because the older one still covers
    // the page. An input that simply switched paging on when it closed would fail at this first
    // step.
    for (const auto& [closing, pagingAfter] : {std::pair{second, false}, std::pair{first, true}}) {
        SCOPED_TRACE(*closing->serverID);
        closing->handleSingleTap();
        advance(0.3);
        EXPECT_EQ(closing->superview(), nullptr);
        EXPECT_EQ(reader->scrollView->isScrollEnabled(), pagingAfter);
        EXPECT_EQ(reader->panGesture->isEnabled(), pagingAfter);
    }
}

TEST_F(StoryInputTest, ThePanelSitsAtItsConfiguredCentreAndRisesWithTheKeyboard) {
    startSession();
    struct Case {
        nlohmann::json size;
        double x;
        double y;
    };
    // A centre is in percent of the page and the constraints are offsets from its middle. For x =
    // 25 that is (25 - 50) / 100 × 390 = -97.5. Vertically a configured centre also sits 20 points
    // higher: y = 50 gives -20, and y = 75 on a page 844 points high gives 211 - 20 = 191. A
    // centre of 0, 0 counts as none, so the panel stays in the middle without the 20 points.
    const Case cases[] = {
        {nlohmann::json::object(), 0, 0},
        {{{"center", {{"x", 0}, {"y", 0}}}}, 0, 0},
        {{{"center", {{"x", 50}, {"y", 50}}}}, 0, -20},
        {{{"center", {{"x", 25}, {"y", 75}}}}, -97.5, 191},
    };
    auto story = makeStory(storyJSON("631", 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size.dump());
        auto page = readyPage(story);
        auto input = open(*page, inputConfig("text", {}, c.size));
        ASSERT_NE(input, nullptr);
        EXPECT_DOUBLE_EQ(input->width(), 312);
        EXPECT_DOUBLE_EQ(input->factor(), 2);
        EXPECT_DOUBLE_EQ(input->panel()->layer()->cornerRadius(), 20) << "the radius scales";
        EXPECT_DOUBLE_EQ(input->panel()->layer()->borderWidth(), 2) << "the border does not";
        // The raised position is the same in every case, so while the keyboard is up the
        // configured centre has no effect on the height.
        EXPECT_EQ(input->containerYPosition()->constant(), -140) << "the keyboard came up with the focus";
        // Giving up the keyboard lets the panel return to its configured place. The half second
        // covers that movement before the offsets are compared.
        input->inputTextView()->resignFirstResponder();
        advance(0.5);
        EXPECT_DOUBLE_EQ(input->containerXPosition()->constant(), c.x);
        EXPECT_DOUBLE_EQ(input->containerYPosition()->constant(), c.y);
        page->clearView();
    }
}

TEST_F(StoryInputTest, FreeTextLimitsCountCharactersAndLetShorteningEditsThrough) {
    startSession();
    struct Case {
        nlohmann::json text;
        std::string typed;
        std::string expected;
        int deletions;
        std::string afterDeletions;
    };
    // Cases 1 and 2 stop at the limit, and the thumb with its skin tone is two code points but
    // counts as one character. Its literal is split before "ab" because a and b are hexadecimal
    // digits and would otherwise be read as part of the last escape. Without a limit in the
    // configuration, 300 typed letters stop at 255.
    const Case cases[] = {
        {{{"limit", 3}}, "abcd", "abc", 1, "ab"},
        {{{"limit", 2}}, "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" "ab", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" "a", 0, ""},
        {{{"limit", 0}, {"value", "xy"}}, "z", "xy", 1, "x"}, // over the limit from the start: it can still shrink
        {nlohmann::json::object(), std::string(300, 'a'), std::string(255, 'a'), 0, ""},
    };
    auto story = makeStory(storyJSON("632", 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.dump());
        auto page = readyPage(story);
        auto input = open(*page, inputConfig("text", c.text));
        ASSERT_NE(input, nullptr);
        auto& view = *input->inputTextView();
        // Each character is an edit of its own, so the text fills up to the limit before one is
        // refused. Inserting the whole string would be judged as a single edit.
        for (const auto& character : utf8::characters(c.typed)) view.insertText(character);
        EXPECT_EQ(view.text(), c.expected);
        // A count of zero skips this part, so the empty expectation in those cases is not compared
        // with anything.
        if (c.deletions) {
            for (int i = 0; i < c.deletions; ++i) view.deleteBackward();
            EXPECT_EQ(view.text(), c.afterDeletions);
        }
        page->clearView();
    }
}

// Edits anywhere in the text, checked as the text view asks: within the limit by characters, and
// past it only when the replacement has no more characters than what it replaces.
TEST_F(StoryInputTest, FreeTextLimitJudgesEachEditByItsRangeAndReplacement) {
    startSession();
    // Three emoji held together by two zero-width joiners: 18 bytes and five code points, yet a
    // single character for the limit.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    struct Case {
        const char* value;
        int limit;
        platform::TextRange range;
        std::string replacement;
        bool accepted;
    };
    // Ranges are a start and a length. In the accepted family case ten characters become eight,
    // still far over the limit of 3, but three were replaced by one. Replacing one character by
    // "xy" in the same text would make it eleven and is refused. The last range starts at 3 in a
    // text of length 2 and is refused although the limit of 5 has room.
    const Case cases[] = {
        {"ab", 2, {1, 1}, "\xC3\xA9", true},          // more bytes, no more characters
        {"ab", 2, {2, 0}, "\xCC\x81", true},          // a combining accent joins the last character
        {"ab", 2, {2, 0}, "c", false},
        {"xy", 0, {0, 2}, "z", true},                   // over the limit, the edit shortens
        {"xy", 0, {1, 0}, "z", false},
        {"abcdefghij", 3, {0, 3}, family, true},        // three characters become one
        {"abcdefghij", 3, {0, 1}, "xy", false},
        {"abcdefghij", 3, {4, 2}, "", true},
        {"ab", 5, {3, 1}, "c", false},                  // a range outside the text
    };
    auto story = makeStory(storyJSON("635", 1));
    auto page = readyPage(story);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " limit " + std::to_string(c.limit) + " +" + c.replacement);
        auto input = open(*page, inputConfig("text", {{"limit", c.limit}, {"value", c.value}}));
        ASSERT_NE(input, nullptr);
        auto& view = *input->inputTextView();
        // The delegate method is asked directly, so the text view's content stays as configured
        // and each answer depends on the case's own value.
        EXPECT_EQ(input->shouldChangeText(view, c.range, c.replacement), c.accepted);
        // Closing the input and letting its animation end takes it off the page before the next
        // case opens one on the same page.
        input->handleSingleTap();
        advance(0.3);
    }
}

// The slide names its fonts; a family that is not there gives the system font of the same size.
TEST_F(StoryInputTest, AMissingFontFallsBackToTheSystemFont) {
    startSession();
    // The registry is shared by the whole process. Emptying it first makes sure that no earlier
    // registration can supply "Inter", which this test needs to be absent.
    platform::FontRegistry::shared().unregisterAll();
    std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of a variable.
    const Data bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(platform::FontRegistry::shared().registerFont(bytes).isSuccess());
    struct Case {
        const char* family;
        platform::Font expected;
    };
    // One family that is registered, one that is not and an empty name. The last two must give the
    // same system font.
    const Case cases[] = {
        {"DejaVu Sans", platform::Font::named("DejaVu Sans", 32)},
        {"Inter", platform::Font::systemFont(32)},
        {"", platform::Font::systemFont(32)},
    };
    auto story = makeStory(storyJSON("636", 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        auto page = readyPage(story);
        auto input = open(*page, inputConfig("email", {{"family", c.family}}));
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->inputFont(), c.expected) << "16 slide units are 32 points";
        EXPECT_EQ(input->emailField()->font(), c.expected);
        page->clearView();
    }
    // Leaves the shared registry empty, so the font registered here does not reach the tests that
    // follow.
    platform::FontRegistry::shared().unregisterAll();
}

TEST_F(StoryInputTest, TheFreeTextBoxGrowsToItsLineCapThenScrolls) {
    startSession();
    auto story = makeStory(storyJSON("633", 1));
    struct Case {
        nlohmann::json maxLines;
        bool typedLineByLine;
        int expectedLines;
    };
    // Font 16 × 2 = 32 points, line height 38.4; paddings 8 + 8.
    // A cap beyond any screen (the largest 64-bit number) lets the box grow with the text.
    const Case cases[] = {{2, true, 3},  {2, false, 2}, {0, false, 1}, {-3, false, 1},
                          {INT64_MAX, false, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxLines.dump() + (c.typedLineByLine ? " typed" : " pasted"));
        auto page = readyPage(story);
        auto input = open(*page, inputConfig("text", {{"maxLines", c.maxLines}}));
        ASSERT_NE(input, nullptr);
        auto& view = *input->inputTextView();
        const double line = 38.4;
        EXPECT_DOUBLE_EQ(input->textHeightConstraint()->constant(), 8 + line + 8) << "one line to begin with";
        if (c.typedLineByLine) {
            // The first insertion has no line break and the other five have one each, which makes
            // six lines, as many as the pasted text has.
            for (int i = 0; i < 6; ++i) view.insertText(i ? "\nx" : "x");
        } else {
            view.insertText("a\nb\nc\nd\ne\nf");
        }
        EXPECT_NEAR(input->textHeightConstraint()->constant(), 8 + c.expectedLines * line + 8, 1e-9);
        page->clearView();
    }

    // A font so small that the text is more lines than any integer counts (content height ÷
    // line height ≈ 1e20): the box keeps the cap's height, its paddings around lines too thin
    // to see, whether it just opened or holds several lines.
    auto page = readyPage(story);
    // 1e-19 units are 2e-19 points, with a line height of about 2.4e-19. The two capped lines
    // vanish within the tolerance, which leaves the 16 points of padding as the expected height.
    auto input = open(*page, inputConfig("text", {{"size", 1e-19}, {"maxLines", 2}}));
    ASSERT_NE(input, nullptr);
    EXPECT_NEAR(input->textHeightConstraint()->constant(), 8 + 8, 1e-9);
    input->inputTextView()->insertText("a\nb\nc\nd");
    EXPECT_NEAR(input->textHeightConstraint()->constant(), 8 + 8, 1e-9);
    page->clearView();
}

TEST_F(StoryInputTest, ConfigurationsWithoutAUsableScaleOrRequiredKeysAreRefused) {
    startSession();
    // Each broken configuration starts from a complete one, so the refusal can come just from the
    // one key that was changed or removed.
    auto zero = inputConfig("text");
    zero["configV2"]["factor"] = 0;
    auto noColour = inputConfig("email");
    noColour["configV2"]["main"]["input"]["text"].erase("color");
    auto telWithoutPlaceholder = inputConfig("tel");
    telWithoutPlaceholder["configV2"]["main"]["input"]["text"].erase("placeholder");
    struct Case {
        nlohmann::json config;
        const char* id;
        const char* key;
    };
    // Numbers that would make a size infinite, or so large that sums of sizes overflow.
    auto with = [](const char* pointer, nlohmann::json value) {
        auto config = inputConfig("text");
        // Writing through a JSON pointer creates what is missing on the way, which is how
        // "/size/center" gets in although the base configuration has no centre.
        config[nlohmann::json::json_pointer(pointer)] = std::move(value);
        return config;
    };
    // The factor divides the page width, so a tiny one is as bad as a huge one: 390 / 1e-320 is
    // infinite, 390 / 3.8 is about 102.6 points a unit and already too much, and 1e300 leaves a
    // scale of almost nothing. The line height of 10001 is one past the largest magnitude accepted
    // further down.
    const Case cases[] = {
        {zero, "z", "config.configV2.factor"},
        {noColour, nullptr, "config.configV2.main.input.text.color"},
        {with("/configV2/factor", 1e-320), "z", "config.configV2.factor"},
        {with("/configV2/factor", 3.8), "z", "config.configV2.factor"},
        {with("/configV2/factor", 1e300), "z", "config.configV2.factor"},
        {with("/size/width", 1e300), "z", "config.size.width"},
        {with("/size/center", {{"x", 50}, {"y", -1e308}}), "z", "config.size.center.y"},
        {with("/configV2/main/input/text/size", 1e308), "z", "config.configV2.main.input.text.size"},
        {with("/configV2/main/button/text/lineHeight", 10001), "z", "config.configV2.main.button.text.lineHeight"},
        {with("/configV2/main/border/radius", 1e300), "z", "config.configV2.main.border.radius"},
        {with("/configV2/main/input/border/width", -1e300), "z", "config.configV2.main.input.border.width"},
        {with("/configV2/main/padding/top", 1e39), "z", "config.configV2.main.padding.top"},
    };
    auto story = makeStory(storyJSON("634", 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto page = readyPage(story);
        EXPECT_EQ(open(*page, c.config, c.id), nullptr);
        auto warnings = logger->scriptWarnings();
        // One warning for each refusal, naming the offending key by its full path.
        ASSERT_EQ(warnings.size(), 1u);
        // The closing quote belongs to the searched text, so a longer path that merely begins with
        // this key does not match.
        EXPECT_NE(warnings[0].find(std::string("key \"") + c.key + "\""), std::string::npos) << warnings[0];
        auto answered = newScripts(*page);
        // A refused input with an id is answered with an empty value straight away, since there is
        // no closing animation to wait for. The slide's script is not left waiting for an overlay
        // that was never shown.
        if (c.id) EXPECT_EQ(answered, std::vector<std::string>{"story_send_text_input_result('z','');"});
        else EXPECT_TRUE(answered.empty()) << "without an id there is no one to answer";
        page->clearView();
    }
    // Near the edges of the ranges the overlay is made and laid out: a scale close to the
    // largest, and numbers at their largest magnitude.
    auto largest = with("/configV2/factor", 4);
    // With a factor of 4 the scale is 390 / 4 = 97.5, so a size of 10000 units becomes 975,000
    // points: huge, but finite even when several are added up.
    for (const char* pointer : {"/size/width", "/configV2/main/input/text/size", "/configV2/main/border/radius",
                                "/configV2/main/padding/bottom", "/configV2/main/button/text/lineHeight"})
        largest[nlohmann::json::json_pointer(pointer)] = 10000;
    {
        auto page = readyPage(story);
        auto input = open(*page, largest, "big");
        ASSERT_NE(input, nullptr);
        EXPECT_DOUBLE_EQ(input->factor(), 97.5);
        // Layout is forced here because the sums of sizes are worked out then. An overflow would
        // show up as a panel height that is not finite.
        input->layoutIfNeeded();
        EXPECT_TRUE(std::isfinite(input->panel()->frame().size.height));
        EXPECT_TRUE(logger->scriptWarnings().empty());
        page->clearView();
    }

    // The phone input reads no placeholder, so it needs none; without an id its result goes to "".
    auto page = readyPage(story);
    auto input = open(*page, telWithoutPlaceholder, nullptr);
    ASSERT_NE(input, nullptr);
    input->handleSingleTap();
    advance(0.3);
    EXPECT_EQ(newScripts(*page), std::vector<std::string>{"story_send_text_input_result('','');"});
}

} // namespace
} // namespace kestrevane::testing
