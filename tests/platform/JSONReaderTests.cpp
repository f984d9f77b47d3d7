// Reading JSON from outside: what the JSON library reads, read the same way, and nesting past
// the limit refused before it is built, however deep the text goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/foundation/JSONReader.h"

namespace kestrevane::platform {
namespace {

// `depth` levels of the container `open`/`close`, around `inner`.
std::string nestedText(std::size_t depth, const std::string& open = "[", const std::string& close = "]",
                   const std::string& inner = "") {
    std::string text;
    // The exact final length, so even a million levels are built without regrowing the string.
    text.reserve(depth * (open.size() + close.size()) + inner.size());
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    // The closing text is repeated as it stands, so close has to mirror open. Two levels of
    // "[{\"k\":" and "}]" around "v" in quotes give [{"k":[{"k":"v"}]}].
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

// A value `depth` arrays deep, built without recursion.
nlohmann::json arraysInArrays(std::size_t depth) {
    nlohmann::json root = nlohmann::json::array();
    nlohmann::json* innermost = &root;
    // Starts at 1 because root is already the first level: a depth of 1 gives [] and a depth of 3
    // gives [[[]]].
    for (std::size_t i = 1; i < depth; ++i) {
        innermost->push_back(nlohmann::json::array());
        // The pointer stays good because each array receives a single element and so never moves
        // it by growing.
        innermost = &innermost->back();
    }
    // Must leave by move or in place. Copying a json value recurses through its children, which a
    // million levels would not survive.
    return root;
}

TEST(JSONReaderTest, ReadsWhatTheJSONLibraryReadsTheSameWay) {
    // Covers the edges of what the library accepts: the largest unsigned 64-bit integer, an
    // escaped surrogate pair, empty containers, surrounding blanks and a repeated key.
    const std::vector<std::string> texts = {
        "0", "-12", "18446744073709551615", "2.5e-3", "true", "null", R"("t\u00e9xt \ud83d\ude00")",
        R"({"b":[1,{"c":null}],"a":"x","b2":{}})", R"([[],{},[[]],"",0])", R"( {"k":1,"k":2} )",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        auto read = JSONReader::read(text);
        ASSERT_TRUE(read.isSuccess()) << read.error().message;
        EXPECT_EQ(read.value(), nlohmann::json::parse(text));
        auto ordered = JSONReader::readOrdered(text);
        ASSERT_TRUE(ordered.isSuccess());
        // An ordered_json object compares its members in sequence, so this also fails on a changed
        // key order, which the sorted json above cannot show.
        EXPECT_EQ(ordered.value(), nlohmann::ordered_json::parse(text));
    }
    // Ordered reading keeps the text's order of keys; a repeated key keeps its last value.
    EXPECT_EQ(JSONReader::readOrdered(R"({"z":1,"a":2,"z":3})").value().dump(), R"({"z":3,"a":2})");
}

TEST(JSONReaderTest, MalformedTextIsRefusedAsMalformed) {
    // Among these, 1e999 is well formed but too large for a double, \xC3 needs a continuation byte
    // that \x28 is not, and "[[[" is unclosed yet shallow, so it must not count as too deep.
    for (const std::string text : {"", "[1,]", "{\"a\" 1}", "tru", "1 2", "[1] x", "/* c */ 1", "\"\xC3\x28\"", "1e999",
                                   "[[[", "\"unterminated"}) {
        SCOPED_TRACE(text);
        auto read = JSONReader::read(text);
        ASSERT_TRUE(read.isFailure());
        EXPECT_EQ(read.error().kind, JSONReadError::Kind::malformed);
        EXPECT_FALSE(read.error().message.empty());
        EXPECT_TRUE(JSONReader::parse(text).is_discarded());
        EXPECT_TRUE(JSONReader::parseOrdered(text).is_discarded());
    }
}

TEST(JSONReaderTest, NestingUpToTheLimitReadsAndOneLevelMoreIsRefused) {
    const std::size_t limit = JSONReader::maximumDepth;
    struct Case {
        const char* what;
        std::string open, close, inner;
    };
    const std::vector<Case> shapes = {
        {"arrays", "[", "]", ""},
        {"objects", "{\"k\":", "}", "1"},
        {"arrays and objects", "[{\"k\":", "}]", "\"v\""},
        {"arrays beside values", "[1,\"x\",", "]", "null"},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.what);
        // Levels per repetition of the shape.
        const std::size_t step = std::count(shape.open.begin(), shape.open.end(), '[') +
                                 std::count(shape.open.begin(), shape.open.end(), '{');
        // Repetitions that stay within the limit. At 512 levels the mixed shape has a step of 2,
        // so 256 repetitions fit exactly and one more makes 514 levels.
        const std::size_t fits = limit / step;
        auto atLimit = JSONReader::read(nestedText(fits, shape.open, shape.close, shape.inner));
        ASSERT_TRUE(atLimit.isSuccess()) << atLimit.error().message;
        EXPECT_FALSE(JSONReader::nestsDeeperThan(atLimit.value()));
        // Together with the check above this fixes the depth from both sides: not beyond the
        // limit, yet deeper than one level less.
        EXPECT_EQ(JSONReader::nestsDeeperThan(atLimit.value(), fits * step - 1), true);

        auto past = JSONReader::read(nestedText(fits + 1, shape.open, shape.close, shape.inner));
        ASSERT_TRUE(past.isFailure());
        EXPECT_EQ(past.error().kind, JSONReadError::Kind::tooDeep);
        // The number is written out here, while the rest of the test follows maximumDepth, so
        // changing the limit means changing this line too.
        EXPECT_NE(past.error().message.find("512"), std::string::npos) << past.error().message;
    }
}

TEST(JSONReaderTest, AMillionLevelsAreRefusedWithoutExhaustingTheStack) {
    for (const auto& [open, close] : std::vector<std::pair<std::string, std::string>>{{"[", "]"}, {"{\"a\":", "}"}}) {
        // For the object shape this is about six million characters; a reader using one stack
        // frame per level would run out of stack on it.
        const std::string text = nestedText(1000000, open, close, "0");
        auto read = JSONReader::read(text);
        ASSERT_TRUE(read.isFailure());
        EXPECT_EQ(read.error().kind, JSONReadError::Kind::tooDeep);
        EXPECT_TRUE(JSONReader::parseOrdered(text).is_discarded());
        // Unclosed, the text is refused for its depth before its end is reached.
        EXPECT_EQ(JSONReader::read(nestedText(1000000, open, "", "")).error().kind, JSONReadError::Kind::tooDeep);
    }
}

TEST(JSONReaderTest, TheDepthOfABuiltValueIsMeasuredWithoutRecursion) {
    // Only containers count as levels: a plain number has depth 0 and an empty array depth 1. The
    // limit itself is still allowed.
    EXPECT_FALSE(JSONReader::nestsDeeperThan(nlohmann::json(5), 0));
    EXPECT_FALSE(JSONReader::nestsDeeperThan(nlohmann::json::array(), 1));
    EXPECT_TRUE(JSONReader::nestsDeeperThan(nlohmann::json::array(), 0));
    // The braces build {"a":[1,{"b":[]}]}: object, array, object, array, so four levels, which is
    // deeper than 3 but not deeper than 4.
    EXPECT_TRUE(JSONReader::nestsDeeperThan(nlohmann::json{{"a", {1, {{"b", nlohmann::json::array()}}}}}, 3));
    EXPECT_FALSE(JSONReader::nestsDeeperThan(nlohmann::json{{"a", {1, {{"b", nlohmann::json::array()}}}}}, 4));

    // Built directly because the reader would refuse such a text; measuring it must not recurse
    // either.
    const auto deep = arraysInArrays(1000000);
    EXPECT_TRUE(JSONReader::nestsDeeperThan(deep));
    EXPECT_FALSE(JSONReader::nestsDeeperThan(arraysInArrays(JSONReader::maximumDepth)));
}

} // namespace
} // namespace kestrevane::platform
