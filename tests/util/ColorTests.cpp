/*
 * Checks how hex text becomes a color or a number, and how a color is judged light or dark. Two
 * tables feed parameterized tests, one for the reader that takes alpha from the text and one for
 * the reader given alpha as an argument; their fallbacks for bad text differ. The remaining tests
 * cover the plain number parser and the brightness threshold.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/ui/Color.h"
#include "KestrevaneSDK/util/UIColor.h"

using namespace kestrevane;
using platform::Color;

namespace {

// Scales 0-255 channels to the 0-1 range that Color takes; 128 becomes about 0.502. Alpha defaults
// to opaque.
Color rgba8(int r, int g, int b, int a = 255) { return Color::rgba(r / 255.0, g / 255.0, b / 255.0, a / 255.0); }

struct ColorCase {
    std::string text;
    Color expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// ColorCase. Failures then show the input text.
void PrintTo(const ColorCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ColorWithRGBATest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ColorWithRGBATest, ReadsTheText) {
    EXPECT_EQ(UIColor::colorWithRGBA(GetParam().text), GetParam().expected);
}

// Eight characters after "#" select the form with alpha. "#12345" is read as 0x012345, giving 1,
// 35, 69. "# FF0000F" has seven digits and a space, so it reads as 0x0FF0000F. The "é" row is
// sixteen bytes but eight characters.
INSTANTIATE_TEST_SUITE_P(
    Table, ColorWithRGBATest,
    ::testing::Values(
        ColorCase{"", Color::white()},
        ColorCase{"FF0000", Color::white()},                      // no "#"
        ColorCase{" #FF0000", Color::white()},                    // "#" not first
        ColorCase{"#FF000080", rgba8(255, 0, 0, 128)},            // RRGGBBAA
        ColorCase{"#00ff00ff", rgba8(0, 255, 0, 255)},
        ColorCase{"#FF0000", rgba8(255, 0, 0)},                   // RRGGBB, opaque
        ColorCase{"#12345", rgba8(1, 35, 69)},                    // other lengths: the 24-bit rule
        ColorCase{"#FF00", rgba8(0, 255, 0)},
        ColorCase{"#", rgba8(0, 0, 0)},                           // no digit: black, opaque
        ColorCase{"# FF0000F", rgba8(0x0F, 0xF0, 0x00, 0x0F)},    // 8 characters: white space skipped
        ColorCase{"#zzzzzzzz", Color::white()},                   // 8 characters, nothing readable
        ColorCase{"#\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", Color::white()},  // 8 "é"
        ColorCase{"#FFFFFF80FF", rgba8(0xFF, 0x80, 0xFF)}));       // 10 digits: low 24 bits

class ColorWithHexStringTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ColorWithHexStringTest, ReadsTheTextWithTheGivenAlpha) {
    EXPECT_EQ(UIColor::colorWithHexString(GetParam().text, 0.5), GetParam().expected);
}

// Short text is padded on the left, not doubled: "#ABC" is 0x000ABC, giving 0, 10, 188. In
// "#AABBCCDD" the leading AA is dropped instead of serving as alpha.
INSTANTIATE_TEST_SUITE_P(
    Table, ColorWithHexStringTest,
    ::testing::Values(
        ColorCase{"", Color::white()},                              // empty: white (opaque)
        ColorCase{"#FF0000", rgba8(255, 0, 0).withAlphaComponent(0.5)},
        ColorCase{"FF0000", rgba8(255, 0, 0).withAlphaComponent(0.5)},
        ColorCase{" FF0000", rgba8(0, 0, 0).withAlphaComponent(0.5)},   // only "#" is skipped
        ColorCase{"##00FF00", rgba8(0, 255, 0).withAlphaComponent(0.5)},
        ColorCase{"#ABC", rgba8(0, 10, 188).withAlphaComponent(0.5)},
        ColorCase{"0x0000FF", rgba8(0, 0, 255).withAlphaComponent(0.5)},
        ColorCase{"#AABBCCDD", rgba8(0xBB, 0xCC, 0xDD).withAlphaComponent(0.5)},
        ColorCase{"zz", rgba8(0, 0, 0).withAlphaComponent(0.5)},
        ColorCase{"#FFFFFFFFFFFFFFFFFFFF", rgba8(255, 255, 255).withAlphaComponent(0.5)}));  // beyond 64 bits

TEST(IntFromHexStringTest, ReadsOneNumberAfterHashes) {
    EXPECT_EQ(UIColor::intFromHexString(""), 0u);
    EXPECT_EQ(UIColor::intFromHexString("#ff"), 255u);
    EXPECT_EQ(UIColor::intFromHexString("##0x1A"), 26u);
    // Parsing stops at the first character that is not a hex digit and keeps what came before it.
    EXPECT_EQ(UIColor::intFromHexString("12g4"), 0x12u);
    EXPECT_EQ(UIColor::intFromHexString("FFFFFFFFFFFFFFFF"), UINT64_MAX);
    // Seventeen digits exceed 64 bits; the result sticks at the maximum instead of wrapping round.
    EXPECT_EQ(UIColor::intFromHexString("123456789ABCDEF01"), UINT64_MAX);
    // Only "#" is skipped at the start, so a leading tab ends the parse with no digits read.
    EXPECT_EQ(UIColor::intFromHexString("\t#FF"), 0u);
}

TEST(IsLightTest, ComparesBrightnessStrictlyWithTheThreshold) {
    EXPECT_EQ(isLight(Color::white(), 0.5f), std::optional<bool>(true));
    EXPECT_EQ(isLight(Color::black(), 0.5f), std::optional<bool>(false));
    // Mid grey: brightness exactly 0.5 is not above 0.5.
    EXPECT_EQ(isLight(Color::rgba(0.5, 0.5, 0.5), 0.5f), std::optional<bool>(false));
    // Lowering the threshold just below the same grey flips the answer, which pins the comparison
    // as strictly greater.
    EXPECT_EQ(isLight(Color::rgba(0.5, 0.5, 0.5), 0.49f), std::optional<bool>(true));
    // Green weighs most: pure green (0.587) is light, pure blue (0.114) is not.
    EXPECT_EQ(isLight(Color::green(), 0.5f), std::optional<bool>(true));
    EXPECT_EQ(isLight(Color::blue(), 0.5f), std::optional<bool>(false));
}

} // namespace
