// The script texts a slide page evaluates on its own: exact, and accepted by the JavaScript
// parser, also when what goes between their quotes is hostile.
#include <gtest/gtest.h>

#include "KestrevaneSDK/slide/SlideScripts.h"
#include "testing/JavaScriptSyntax.h"

namespace kestrevane::testing {
namespace {

// The name in what labels the case in a failure trace, text is what SlideScripts made, and
// expected is the exact text it must match.
struct ScriptCase {
    const char* what;
    std::string text;
    std::string expected;
};

// Uses EXPECT, so a text that does not parse is reported with the parser's verdict and diagnostics
// and the loop goes on to the next case.
void expectParses(const std::string& text) {
    auto outcome = JavaScriptSyntax::check(text);
    EXPECT_TRUE(outcome.isValid()) << describe(outcome.verdict) << ": " << text << "\n" << outcome.diagnostics;
}

TEST(SlideScriptsTest, EveryFixedTextIsExactAndParses) {
    // JSON arguments are passed as a quoted text, not as an object, and a missing semicolon at the
    // end is part of the exact text. The flag of audio means off, so true gives the disable call.
    const std::vector<ScriptCase> cases = {
        {"start", SlideScripts::start(false), "story_slide_start('{\"muted\": false}');"},
        {"start muted", SlideScripts::start(true), "story_slide_start('{\"muted\": true}');"},
        {"stop", SlideScripts::stop(true), "story_slide_stop('{\"prepareForRestart\": true}');"},
        {"stop for teardown", SlideScripts::stop(false), "story_slide_stop('{\"prepareForRestart\": false}');"},
        {"pause", SlideScripts::pause(), "story_slide_pause();"},
        {"resume", SlideScripts::resume(), "story_slide_resume();"},
        {"restart", SlideScripts::restart(false), "story_slide_restart('{\"muted\": false}');"},
        {"swipe up", SlideScripts::swipeUp(), "story_slide_swipe_up();"},
        {"timer end", SlideScripts::timerEnd(), "story_slide_timer_end()"},
        {"show slide", SlideScripts::showSlide("<p class=\"a\">Hi</p>"), "show_slide('<p class=\\\"a\\\">Hi</p>');"},
        {"hidden image", SlideScripts::loadHiddenImage("file:///c/a.png"), "load_hidden_image('file:///c/a.png');"},
        {"share complete", SlideScripts::shareComplete("s-1", true), "share_complete('s-1', true);"},
        {"goods complete", SlideScripts::goodsWidgetComplete("w-1"), "goods_widget_complete('w-1')"},
        {"screenshot", SlideScripts::shareSlideScreenshot("ID"), "share_slide_screenshot('ID');"},
        {"direction rtl", SlideScripts::documentDirection(true), "document.documentElement.dir='rtl'"},
        {"direction ltr", SlideScripts::documentDirection(false), "document.documentElement.dir='ltr'"},
        {"audio off", SlideScripts::audio(true), "story_slide_disable_audio()"},
        {"audio on", SlideScripts::audio(false), "story_slide_enable_audio()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.text, c.expected);
        expectParses(c.text);
    }
}

// Slide HTML, file addresses, share ids and widget ids come from outside: none of them may end
// its literal and run code of its own.
TEST(SlideScriptsTest, HostileTextsStayInsideTheirLiteral) {
    // Holds both quotes, a backslash, newline, carriage return, tab, the separators U+2028 and
    // U+2029 as UTF-8 bytes, and a tail that would close the literal and the call, run x() and
    // comment out the rest.
    const std::string hostile = "it's \"q\" \\ \n\r\t\xE2\x80\xA8\xE2\x80\xA9');x();//";
    // Each of those characters has its escape here. The quote in the tail becomes \', so x()
    // remains plain text within the argument.
    const std::string escaped = "it\\'s \\\"q\\\" \\\\ \\n\\r\\t\\u{2028}\\u{2029}\\');x();//";
    const std::vector<ScriptCase> cases = {
        {"slide html", SlideScripts::showSubstitutedSlide(hostile), "show_slide('" + escaped + "');"},
        {"file address", SlideScripts::loadHiddenImage(hostile), "load_hidden_image('" + escaped + "');"},
        {"share id", SlideScripts::shareComplete(hostile, false), "share_complete('" + escaped + "', false);"},
        {"widget id", SlideScripts::goodsWidgetComplete(hostile), "goods_widget_complete('" + escaped + "')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The comparison fixes how each character is escaped; the parser then confirms that the
        // result is still a valid script.
        EXPECT_EQ(c.text, c.expected);
        expectParses(c.text);
    }
}

} // namespace
} // namespace kestrevane::testing
