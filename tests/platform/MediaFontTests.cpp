/*
 * Registers real fonts and broken bytes and checks what the registry reports, refuses and forgets.
 * The fixture's tests each have a registry of their own, fed with font files read from disk. The
 * tests of the shared registry work on process-wide state that the lookup of fonts by name also
 * depends on, so they empty it before they start and again when they end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "KestrevaneSDK/platform/media/FontRegistry.h"
#include "KestrevaneSDK/platform/ui/Font.h"
#include "tests/platform/MediaTestImages.h"

using namespace kestrevane;
using namespace kestrevane::platform;

namespace {

// DejaVu fonts come with fonts-dejavu-core, which scripts/install-deps.sh installs.
constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// A file that cannot be opened gives empty data and no error; the fixture's set-up turns that into
// a failure that names the path.
Data readFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return Data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class MediaFontRegistry : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on both fonts
    // having bytes.
    void SetUp() override {
        sans_ = readFile(kSans);
        bold_ = readFile(kSansBold);
        ASSERT_FALSE(sans_.empty()) << kSans;
        ASSERT_FALSE(bold_.empty()) << kSansBold;
    }
    // GoogleTest builds a new fixture object for each test, so registrations do not carry over.
    FontRegistry registry_;
    Data sans_;
    Data bold_;
};

// The caller passes only bytes; the names are read from the font itself.
TEST_F(MediaFontRegistry, RegistersARealFontUnderItsPostScriptName) {
    auto result = registry_.registerFont(sans_);
    ASSERT_TRUE(result.isSuccess()) << result.error().message;
    EXPECT_EQ(result.value().postScriptName, "DejaVuSans");
    EXPECT_EQ(result.value().familyName, "DejaVu Sans");
    EXPECT_EQ(result.value().styleName, "Book");
    // A loose lower bound, so that another release of the font with more or fewer glyphs still
    // passes.
    EXPECT_GT(result.value().glyphCount, 100);

    ASSERT_TRUE(registry_.registerFont(bold_).isSuccess());
    ASSERT_EQ(registry_.registeredFonts().size(), 2u);
    // The list keeps the order of registration, which puts the bold font second.
    EXPECT_EQ(registry_.registeredFonts()[1].postScriptName, "DejaVuSans-Bold");
    // Both faces share the family name and are found together by it, while a single font is looked
    // up by its PostScript name.
    EXPECT_EQ(registry_.fonts("DejaVu Sans").size(), 2u);
    EXPECT_EQ(registry_.font("DejaVuSans-Bold")->styleName, "Bold");
    EXPECT_FALSE(registry_.font("Helvetica"));
}

TEST_F(MediaFontRegistry, RefusesADuplicateAndChangesNothing) {
    ASSERT_TRUE(registry_.registerFont(sans_).isSuccess());
    auto again = registry_.registerFont(sans_);
    ASSERT_TRUE(again.isFailure());
    EXPECT_EQ(again.error().kind, FontError::Kind::alreadyRegistered);
    // The message has to name the font, so that a log shows which registration was refused.
    EXPECT_NE(again.error().message.find("DejaVuSans"), std::string::npos);
    EXPECT_EQ(registry_.registeredFonts().size(), 1u);
}

TEST_F(MediaFontRegistry, RefusesBytesThatAreNoFont) {
    // The cut keeps the real start of the font file, so recognising its first bytes is not enough
    // to accept it.
    const Data truncated(sans_.begin(), sans_.begin() + 200);
    const struct {
        const char* label;
        Data bytes;
    } cases[] = {
        {"empty", {}},
        {"text", dataFromString("@font-face { font-family: nope; }")},
        {"png image", kestrevane::testing::media::makePng(4, 4)},
        {"truncated font", truncated},
        {"html error page", dataFromString("<html><body>404 Not Found</body></html>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto result = registry_.registerFont(c.bytes);
        ASSERT_TRUE(result.isFailure());
        EXPECT_EQ(result.error().kind, FontError::Kind::notAFont);
    }
    // A refusal must leave no partial entry behind, so after all the cases the registry is still
    // empty.
    EXPECT_TRUE(registry_.registeredFonts().empty());
}

TEST_F(MediaFontRegistry, UnregisterRemovesOnceAndAllowsRegisteringAgain) {
    ASSERT_TRUE(registry_.registerFont(sans_).isSuccess());
    EXPECT_TRUE(registry_.unregisterFont("DejaVuSans").isSuccess());
    EXPECT_TRUE(registry_.registeredFonts().empty());
    // Removing a font a second time is reported as a failure of its own kind and does not pass
    // silently.
    auto missing = registry_.unregisterFont("DejaVuSans");
    ASSERT_TRUE(missing.isFailure());
    EXPECT_EQ(missing.error().kind, FontError::Kind::notRegistered);
    // The name is free again after the removal, so this does not count as a duplicate.
    EXPECT_TRUE(registry_.registerFont(sans_).isSuccess());
}

// Looking for a duplicate and adding the font have to be one step. If they were separate, two
// threads could both find the name free and both be let in.
TEST_F(MediaFontRegistry, ConcurrentRegistrationsOfOneFontLetExactlyOneIn) {
    std::atomic<int> accepted{0}, refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            auto result = registry_.registerFont(sans_);
            (result.isSuccess() ? accepted : refused)++;
        });
    }
    // All threads are joined before the counts are read; they also use the counters and the
    // registry by reference, so they must end before this scope does.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(accepted.load(), 1);
    EXPECT_EQ(refused.load(), 7);
    EXPECT_EQ(registry_.registeredFonts().size(), 1u);
}

TEST(MediaFontRegistryShared, IsOneProcessWideRegistry) {
    EXPECT_EQ(&FontRegistry::shared(), &FontRegistry::shared());
    // Other tests in the same process may have left fonts here, and a leftover DejaVu Sans would
    // make the registration below a duplicate.
    FontRegistry::shared().unregisterAll();
    EXPECT_TRUE(FontRegistry::shared().registerFont(readFile(kSans)).isSuccess());
    FontRegistry::shared().unregisterAll();
    EXPECT_TRUE(FontRegistry::shared().registeredFonts().empty());
}

// A font a page names exists when it is registered (by PostScript or family name) or is a system
// font; anything else is for the caller to replace.
TEST(MediaFontRegistryShared, FontsExistOnlyWhenRegisteredOrSystem) {
    FontRegistry::shared().unregisterAll();
    EXPECT_FALSE(Font::existing("DejaVuSans", 12).has_value()) << "not registered yet";
    ASSERT_TRUE(FontRegistry::shared().registerFont(readFile(kSans)).isSuccess());
    struct Case {
        const char* name;
        bool exists;
    };
    // The system names are matched in full: ".SFUI-Bold" exists, but the same prefix with an
    // unknown ending does not. An empty name is simply no font.
    const Case cases[] = {{"DejaVuSans", true}, {"DejaVu Sans", true}, {"Inter", false}, {"", false},
                          {".SFUI-Bold", true}, {".SFUI-Nothing", false}};
    for (const auto& c : cases) {
        auto font = Font::existing(c.name, 12);
        EXPECT_EQ(font.has_value(), c.exists) << c.name;
        if (font) {
            // The font keeps the name it was asked for, so a lookup by family name answers "DejaVu
            // Sans" and not the PostScript name.
            EXPECT_EQ(font->name, c.name);
            EXPECT_EQ(font->pointSize, 12);
        }
    }
    // A system font found by name equals the one made directly at the same size.
    EXPECT_EQ(Font::existing(".SFUI-Bold", 9), Font::boldSystemFont(9));
    FontRegistry::shared().unregisterAll();
}

} // namespace
