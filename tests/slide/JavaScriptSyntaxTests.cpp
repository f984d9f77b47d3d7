#include <gtest/gtest.h>

#include "testing/JavaScriptSyntax.h"

namespace kestrevane::testing {
namespace {

// The checker is what the slide script tests stand on: it must tell a parsing text from a
// broken one, and must never pass a text when it could not check it.
TEST(JavaScriptSyntaxTest, TellsParsingTextsFromBrokenOnes) {
    struct Case {
        std::string text;
        JavaScriptSyntax::Verdict verdict;
    };
    const Case cases[] = {
        {"story_slide_start('{\"muted\": true}');", JavaScriptSyntax::Verdict::valid},
        {"show_slide('<p class=\\'a\\'>x</p>', 'id\\\\1', '\\n');", JavaScriptSyntax::Verdict::valid},
        {"", JavaScriptSyntax::Verdict::valid},
        {"story_slide_start(", JavaScriptSyntax::Verdict::invalid},
        {"show_slide('it's');", JavaScriptSyntax::Verdict::invalid},
        {"show_slide('line\nbreak');", JavaScriptSyntax::Verdict::invalid},
        {"x = 'a'; ');x();//", JavaScriptSyntax::Verdict::invalid},
    };
    for (const auto& c : cases) {
        const auto outcome = JavaScriptSyntax::check(c.text);
        EXPECT_EQ(outcome.verdict, c.verdict)
            << c.text << " was " << describe(outcome.verdict) << ": " << outcome.diagnostics;
    }
}

TEST(JavaScriptSyntaxTest, WithoutNodeTheCheckIsUnavailableNeverValid) {
    const char* saved = std::getenv("PATH");
    const std::string path = saved ? saved : "";
    ::setenv("PATH", "/nonexistent-kestrevane-folder", 1);
    const auto outcome = JavaScriptSyntax::check("1;");
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(outcome.verdict, JavaScriptSyntax::Verdict::unavailable);
    EXPECT_FALSE(outcome.isValid());
    EXPECT_NE(outcome.diagnostics.find("node"), std::string::npos) << outcome.diagnostics;
}

} // namespace
} // namespace kestrevane::testing
