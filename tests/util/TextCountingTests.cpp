// Characters counted only as far as asked, regular-expression walks over long texts, and JSON
// written straight into a script literal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/util/JavaScriptJSON.h"
#include "KestrevaneSDK/util/Regex.h"
#include "KestrevaneSDK/util/StringHelpers.h"
#include "KestrevaneSDK/util/UTF8.h"

using namespace kestrevane;

namespace {

const std::string kSmile = "\xF0\x9F\x98\x80";
const std::string kThumbsUpDark = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
// Two regional indicators, D and E, which together form one character.
const std::string kFlag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";

TEST(CharacterCount, AgreesWithTheCharactersAndStopsWhereAsked) {
    // Each text has a place where bytes, scalars and characters give different counts, or is a
    // plain or empty baseline.
    const std::vector<std::string> texts = {
        "",
        "abc",
        "e\xCC\x81" "e\xCC\x81",                       // e + combining acute, twice
        kSmile + kSmile + kThumbsUpDark + kFlag + kFlag + kFamily + "a",
        kFlag + "\xF0\x9F\x87\xA9",                    // a flag and a lone regional indicator
        "\r\n\r\n",                                     // CR LF is one character
        "a\xFF\xFE" "b\xE2\x82",                        // malformed bytes read as U+FFFD
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        const std::size_t total = utf8::characters(text).size();
        EXPECT_EQ(utf8::characterCount(text), total);
        // Runs from 0 to one past the total, so it covers asking for nothing, stopping midway,
        // stopping exactly at the end and asking for too much. For two CR LF pairs the total is 2,
        // and stops 0, 1, 2 and 3 give 0, 1, 2 and 2.
        for (std::size_t stop = 0; stop <= total + 1; ++stop)
            EXPECT_EQ(utf8::characterCount(text, stop), std::min(stop, total)) << "stop after " << stop;
    }
}

TEST(RegexWalk, MatchesOfWellFormedAndMalformedSubjectsAgreeWithSteppedMatching) {
    auto word = Regex::compile("\\w+");
    auto cluster = Regex::compile("\\X");
    ASSERT_TRUE(word && cluster);
    const std::vector<std::string> subjects = {"one two  three", "\xC3\xA9t\xC3\xA9 \xFF" "caf\xC3\xA9", ""};
    for (const auto* expression : {&*word, &*cluster}) {
        for (const auto& subject : subjects) {
            SCOPED_TRACE(subject);
            std::vector<std::pair<std::size_t, std::size_t>> stepped;
            // The reference result: each search starts where the last match ended. In "one two
            // three" the matches are (0,3), (4,3) and (9,5). The loop ends only because both
            // patterns consume at least one character; a pattern that can match nothing would keep
            // the offset in place forever.
            for (std::size_t offset = 0;;) {
                auto match = expression->firstMatch(subject, offset);
                if (!match || !(*match)[0]) break;
                stepped.emplace_back((*match)[0]->location, (*match)[0]->length);
                offset = (*match)[0]->location + (*match)[0]->length;
            }
            std::vector<std::pair<std::size_t, std::size_t>> walked;
            // Returning true asks for the next match, so this walk covers the whole subject.
            expression->forEachMatch(subject, [&](std::size_t location, std::size_t length) {
                walked.emplace_back(location, length);
                return true;
            });
            EXPECT_EQ(walked, stepped);
            std::vector<std::pair<std::size_t, std::size_t>> all;
            for (const auto& match : expression->allMatches(subject)) all.emplace_back(match[0]->location, match[0]->length);
            EXPECT_EQ(all, stepped);
        }
    }
    // The walk ends where the caller says.
    std::size_t seen = 0;
    // The callback returns true for the first word and false for the second, so two of the four
    // words are seen.
    word->forEachMatch("a b c d", [&](std::size_t, std::size_t) { return ++seen < 2; });
    EXPECT_EQ(seen, 2u);
}

TEST(JavaScriptJSON, EqualsTheEscapedCompactJSONText) {
    using J = nlohmann::ordered_json;
    // The ordered JSON type keeps keys in insertion order. The values cover empty containers, text
    // that needs escaping in JSON and again in the script, and a string that itself contains JSON.
    const std::vector<J> values = {
        J::object(),
        J::array(),
        J(nullptr),
        J("plain"),
        J(R"(it's a "quote" \ and \/ slash)"),
        J("line\nbreak\r\ttab\b\f and \x01\x1f\x7f"),
        J("\xC2\x85 \xE2\x80\xA8 \xE2\x80\xA9 \xE8\x88\x96 caf\xC3\xA9 " + kFamily),
        kestrevane::platform::JSONReader::parseOrdered(R"({"status":"200","headers":{"Content-Type":"application/json","X-'q'":"a\"b"},)"
                 R"("data":"{\"k\": [1, 2.5, true, null]}\n","n":-12,"f":1.25e-7,"b":false,"list":[[],{},"x"]})"),
    };
    for (const auto& value : values) {
        SCOPED_TRACE(value.dump());
        // The text already present shows that the function appends to its output and does not
        // clear it.
        std::string written = "lead(";
        appendJavaScriptJSON(written, value);
        // The reference takes two steps, dumping the value and then escaping the dump; writing
        // directly must give the same bytes.
        EXPECT_EQ(written, "lead(" + javaScriptString(value.dump()));
    }
    // Malformed bytes come out as U+FFFD, and the literal still reads back as JSON.
    std::string written;
    // This case is compared with a fixed text because dump() with its default settings throws on
    // invalid UTF-8, so the two-step reference is not available.
    appendJavaScriptJSON(written, J("a\xFF" "b"));
    EXPECT_EQ(written, "\\\"a\xEF\xBF\xBD" "b\\\"");
}

} // namespace
