// A dictionary of texts written without building a property-list value first: the same
// document, the same refusals.
#include <gtest/gtest.h>

#include "KestrevaneSDK/platform/foundation/PlistXML.h"

namespace kestrevane::platform {
namespace {

using TextDictionary = std::map<std::string, std::string>;

// Builds the same content by the longer route, one PlistValue per text inside a dictionary value,
// to serve as the reference for the direct encoder.
PlistValue asValue(const TextDictionary& dictionary) {
    PlistValue::Dictionary entries;
    for (const auto& [key, text] : dictionary) entries.emplace(key, PlistValue(text));
    return PlistValue(std::move(entries));
}

TEST(PlistTextDictionary, IsWrittenAsTheSameDictionaryValueIs) {
    const TextDictionary cases[] = {
        {},
        {{"k", "v"}},
        {{"<&>", "<b>&amp;</b>"}, {"z", "ünï 😀\ttab\r\nline"}, {"", ""}, {"a", "]]>"}},
    };
    for (const auto& dictionary : cases) {
        const auto direct = PlistXML::encode(dictionary);
        const auto throughValue = PlistXML::encode(asValue(dictionary));
        ASSERT_TRUE(direct.isSuccess());
        ASSERT_TRUE(throughValue.isSuccess());
        EXPECT_EQ(direct.value(), throughValue.value());
        const auto decoded = PlistXML::decode(direct.value());
        ASSERT_TRUE(decoded.isSuccess());
        // Equal bytes alone would also pass if both routes made the same mistake, so the text is
        // read back too. The carriage return matters here: an XML parser turns a raw one into a
        // line feed, so it survives only if written as a character reference.
        EXPECT_EQ(decoded.value(), asValue(dictionary));
    }
}

TEST(PlistTextDictionary, TextXMLCannotHoldIsRefusedLikeAValue) {
    // The explicit length 4 keeps the NUL in the last key; without it the string would end before
    // the NUL and be a valid key.
    const TextDictionary cases[] = {
        {{"bell\x07", "v"}},
        {{"k", "bell\x07"}},
        {{"k", std::string("\xff", 1)}},
        {{std::string("nul\0", 4), "v"}},
    };
    for (const auto& dictionary : cases) {
        const auto direct = PlistXML::encode(dictionary);
        const auto throughValue = PlistXML::encode(asValue(dictionary));
        ASSERT_TRUE(direct.isFailure());
        ASSERT_TRUE(throughValue.isFailure());
        EXPECT_EQ(direct.error(), throughValue.error());
    }
}

} // namespace
} // namespace kestrevane::platform
