/*
 * Pins down the text helpers by their results: escaping for script literals, picking image sources
 * out of HTML, checking addresses, classifying emoji, decoding with a repeating key and replacing
 * substrings. Most tests are tables of input and expected output run through one loop, and the
 * failing input is printed with the mismatch. Characters outside ASCII are written as UTF-8 bytes,
 * so the expectations do not depend on the encoding of the source. The tests share no state and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KestrevaneSDK/util/String.h"
#include "KestrevaneSDK/util/StringEmoji.h"
#include "KestrevaneSDK/util/StringHelpers.h"
#include "KestrevaneSDK/util/TextReplace.h"
#include "KestrevaneSDK/util/UTF8.h"

using namespace kestrevane;

TEST(JavaScriptString, EscapesEveryCharacterOfTheTable) {
    // Some literals are split in two, as in "\x85" "b", because a hex escape takes every hex digit
    // that follows: unsplit, the b would become part of the escape. The expected text has no
    // surrounding quotes, so a caller has to supply them.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain text", "plain text"},
        {"a\\b", "a\\\\b"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"it's", "it\\'s"},
        {"\\\"", "\\\\\\\""},  // backslash first: three backslashes, then the quote
        {"\\'", "\\\\\\'"},
        {"l1\nl2\r\n\tx", "l1\\nl2\\r\\n\\tx"},
        {"a\xC2\x85" "b", "a\\u{0085}b"},          // U+0085
        {"a\xE2\x80\xA8" "b", "a\\u{2028}b"},      // U+2028
        {"a\xE2\x80\xA9" "b", "a\\u{2029}b"},      // U+2029
        {"\xE8\x88\x96", "\\u{8216}"},             // U+8216
        {"\xE2\x80\x98", "\xE2\x80\x98"},          // U+2018 stays
        {std::string("a\0b", 3), "a\\u{0000}b"},
        {"\x08\x0B\x0C\x1B\x1F", "\\u{0008}\\u{000B}\\u{000C}\\u{001B}\\u{001F}"},
        {"\x7F \xC3\xA9 \xF0\x9F\x98\x80", "\x7F \xC3\xA9 \xF0\x9F\x98\x80"},
        {"bad\xFFutf8", "bad\xEF\xBF\xBDutf8"},
        {"\xC3\xA9\xE2\x80\xA8\xC3\xA9", "\xC3\xA9\\u{2028}\xC3\xA9"},   // within a run of wide characters
        {"\xC3\xA9\xFF\xC3\xA9\xE2\x82", "\xC3\xA9\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(javaScriptString(input), expected) << input;
    }
}

// Checks the property behind the table on a broad input: the first 256 code points and the two
// Unicode line separators, escaped in one go.
TEST(JavaScriptString, LeavesNoRawLineBreakOrQuoteThatEndsTheLiteral) {
    std::string every;
    for (char32_t c = 0; c < 0x100; ++c) every += utf8::encode(c);
    every += "\xE2\x80\xA8\xE2\x80\xA9";
    const std::string escaped = javaScriptString(every);
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(escaped[i]);
        EXPECT_GE(c, 0x20u) << "raw control byte at " << i;
        // A quote is harmless only after an odd number of backslashes. With two, the backslashes
        // escape each other and the quote ends the literal; with three, the last one belongs to
        // the quote. The bound on run stops the backward scan at the start of the text.
        if (c == '"' || c == '\'') {
            // Every quote is preceded by an odd run of backslashes.
            std::size_t run = 0;
            while (run < i && escaped[i - 1 - run] == '\\') ++run;
            EXPECT_EQ(run % 2, 1u) << "unescaped quote at " << i;
        }
    }
    // These separators consist of bytes above 0x7F, which the loop over single bytes lets through,
    // so they need a search of their own.
    EXPECT_EQ(escaped.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_EQ(escaped.find("\xE2\x80\xA9"), std::string::npos);
}

TEST(ImagesFromHTML, TakesEachSourceUpToItsOwnQuote) {
    // All tags form one string, so a match that ran past its closing quote or its own tag would
    // swallow a neighbour and change the list. Six of the nine tags yield a source, in document
    // order.
    const std::string html =
        "<p>x</p><img src=\"a.png\" alt=\"first\">"
        "<IMG src=\"ignored.png\">"                                  // tags are matched as written
        "<img class='c' src='b.jpg' alt=\"x\">"                      // single-quoted source
        "<img src='c.gif'>"                                          // ends with a single quote
        "<img width=100 src=\"d.webp\" height=20 />"
        "<img alt=\"it's\" src=\"e's.png\">"                         // apostrophe inside double quotes
        "<img alt='say \"x\"' src='f.svg'/>"                         // double quote inside single quotes
        "<img data-src=\"not-me.png\">"                              // no src attribute
        "<img src=unquoted.png>";
    EXPECT_EQ(imagesFromHTML(html),
              (std::vector<std::string>{"a.png", "b.jpg", "c.gif", "d.webp", "e's.png", "f.svg"}));
    EXPECT_TRUE(imagesFromHTML("").empty());
    EXPECT_TRUE(imagesFromHTML("no images <b>here</b>").empty());
    // Line breaks may separate the tag name from the attribute and precede the closing bracket.
    // The address comes back byte for byte, with its wide character and ampersand untouched.
    EXPECT_EQ(imagesFromHTML("<img\nsrc=\"https://x.test/\xC3\xA9.png?a=1&b=2\"\n>"),
              (std::vector<std::string>{"https://x.test/\xC3\xA9.png?a=1&b=2"}));
}

TEST(IsValidEmail, AcceptsOnlyAWholeAddress) {
    // The top level takes two to six letters: "cd" and "museum" pass, one letter and seven letters
    // fail. The row with a trailing line break matters because an end anchor in many regex
    // dialects also matches just before a final newline.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a@b.cd", true},
        {"First.Last+tag@Example-Mail.COM", true},
        {"user_1%x@sub.domain.museum", true},
        {"a@b.c", false},            // top level of one letter
        {"a@b.abcdefg", false},      // of seven letters
        {"word a@b.cd", false},      // text before the address
        {"a@b.cd more", false},      // text after it
        {"a@b.cd\n", false},
        {"", false},
        {"@b.cd", false},
        {"a@..cd", true},            // the pattern allows a domain that is only a dot
        {"\xC3\xA9@b.cd", false},    // a letter outside A-Z in the local part
        {"\xF0\x9F\x98\x80" "a@b.cd", false},
        {"a@b.cd\xF0\x9F\x98\x80", false},
        {"a@b.c\xCC\x81" "d", false}, // combining mark inside the top level
        {"a\xFF@b.cd", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(isValidEmail(text), valid) << text;
}

TEST(Emoji, CharacterTestsFollowFirstScalarAndScalarCount) {
    struct Case {
        std::string character;
        bool simple, combined;
    };
    // A simple emoji depends on the first scalar, which must be an emoji above U+238C: U+231A
    // fails and U+23E9 passes. A combined one needs several scalars with an emoji among them, so
    // the keycap (1, U+FE0F, U+20E3) counts while the lone digit does not. Both can hold at once,
    // as for the flag.
    const std::vector<Case> cases = {
        {"\xF0\x9F\x98\x80", true, false},                       // U+1F600
        {"1\xEF\xB8\x8F\xE2\x83\xA3", false, true},              // keycap one
        {"1", false, false},                                     // digit: Emoji, but <= U+238C
        {"#", false, false},
        {"\xC2\xA9", false, false},                              // U+00A9: Emoji, value too small
        {"\xE2\x8C\x9A", false, false},                          // U+231A watch: below the bound
        {"\xE2\x8F\xA9", true, false},                           // U+23E9
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", true, true},        // thumbs up with skin tone
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", true, true},        // flag DE
        {"a", false, false},
        {"e\xCC\x81", false, false},                             // e + combining acute
    };
    for (const auto& c : cases) {
        const bool simple = c.simple;
        EXPECT_EQ(isSimpleEmoji(c.character), simple) << c.character;
        EXPECT_EQ(isCombinedIntoEmoji(c.character), c.combined) << c.character;
        // The expected value is derived from the two columns, which keeps isEmoji tied to being
        // exactly their union.
        EXPECT_EQ(isEmoji(c.character), simple || c.combined) << c.character;
    }
}

TEST(Emoji, TextTestsWorkOnWholeCharacters) {
    const std::string smile = "\xF0\x9F\x98\x80";
    // Three emoji joined by two zero-width joiners: five scalars that must count as one character.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const std::string keycap = "1\xEF\xB8\x8F\xE2\x83\xA3";

    EXPECT_FALSE(containsEmoji(""));
    // An "all characters are emoji" test would hold trivially for empty text, so the empty case
    // has to be excluded explicitly.
    EXPECT_FALSE(containsOnlyEmoji(""));
    EXPECT_FALSE(isSingleEmoji(""));
    EXPECT_FALSE(containsEmoji("plain 123"));
    EXPECT_TRUE(containsEmoji("hi " + smile));
    EXPECT_FALSE(containsOnlyEmoji("hi " + smile));
    EXPECT_TRUE(containsOnlyEmoji(smile + family + keycap));
    EXPECT_TRUE(isSingleEmoji(family));
    EXPECT_TRUE(isSingleEmoji(keycap));
    EXPECT_FALSE(isSingleEmoji(smile + smile));
    const std::string thumbsUpDark = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
    // The skin tone stays with its thumb, while adjacent smiles stay apart. Four regional
    // indicators in a row split into two flags, two by two from the left.
    EXPECT_EQ(utf8::characters(smile + smile + thumbsUpDark + smile + flag + flag + family + "a"),
              (std::vector<std::string>{smile, smile, thumbsUpDark, smile, flag, flag, family, "a"}));
    EXPECT_EQ(emojis("a" + smile + "b" + family + "1"), (std::vector<std::string>{smile, family}));
    EXPECT_EQ(emojiString("a" + smile + "b" + keycap), smile + keycap);
    // Scalars are listed flat and in order, so the keycap contributes its plain digit as well,
    // although "1" alone is no emoji.
    EXPECT_EQ(emojiScalars("x" + keycap + smile),
              (std::vector<char32_t>{U'1', 0xFE0F, 0x20E3, 0x1F600}));
    EXPECT_FALSE(containsOnlyEmoji(smile + "\xFF"));  // a malformed byte is no emoji
}

TEST(StringXor, RepeatsTheKeyAndRequiresUTF8) {
    const std::vector<std::uint8_t> key{0x10, 0x20, 0x30};
    const std::string plain = "api.example.test";
    std::vector<std::uint8_t> cypher;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // XOR undoes itself, so encoding here with the same key gives the input that xor_ must
        // turn back into the text. The key has three bytes and the text sixteen, so byte 3 uses
        // key[0] again.
        cypher.push_back(static_cast<std::uint8_t>(plain[i]) ^ key[i % key.size()]);
    }
    EXPECT_EQ(String::xor_(key, cypher), plain);
    // Empty input gives no value rather than an empty string.
    EXPECT_EQ(String::xor_(key, {}), std::nullopt);
    EXPECT_EQ(String::xor_({}, cypher), std::nullopt);              // no key: no value, no crash
    EXPECT_EQ(String::xor_({0x00}, {0xFF, 0xFE}), std::nullopt);     // not UTF-8
    // Equal bytes cancel to zero, and a zero byte is valid UTF-8. The expected string is built by
    // count because a "\0" literal would convert to an empty string.
    EXPECT_EQ(String::xor_({0x01}, {0x01}), std::string(1, '\0'));
}

TEST(ReplacingOccurrences, NeverLoopsAndIgnoresAnEmptyTarget) {
    // The replacement contains the target, so the search must go on behind the inserted text;
    // searching it again would never end.
    EXPECT_EQ(replacingOccurrences("a%x%b%x%", "%x%", "[%x%]"), "a[%x%]b[%x%]");
    // Matches do not overlap and the result is not scanned again: two pairs become "aa", which is
    // not reduced further to "a".
    EXPECT_EQ(replacingOccurrences("aaaa", "aa", "a"), "aa");
    EXPECT_EQ(replacingOccurrences("abc", "", "zz"), "abc");
    EXPECT_EQ(replacingOccurrences("", "a", "b"), "");
    EXPECT_EQ(replacingOccurrences("abc", "abc", ""), "");
}
