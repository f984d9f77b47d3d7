/*
 * Checks the tag rule, the filtering and copying of tags, and the equality of Settings. Tags given
 * to filterTags or to the constructor are held against the rule, while Settings::setTags stores
 * what it is given. Copies share one tag array until setTags gives one of them another, so an edit
 * inside the array and a replacement of it are tested apart. The last test copies the settings on
 * one thread while another thread replaces the tags.
 */
#include <gtest/gtest.h>

#include <thread>

#include "KestrevaneSDK/core/Settings.h"
#include "KestrevaneSDK/core/TagRule.h"
#include "KestrevaneSDK/util/AtomicArray.h"
#include "tests/core/CoreTestSupport.h"

namespace kestrevane::testing {
namespace {

class SettingsTest : public CoreTest {};

// Repeats a whole string, since std::string(n, c) repeats a single char and "я" takes two bytes in
// UTF-8.
std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST_F(SettingsTest, TagRule) {
    struct Case {
        std::string tag;
        bool valid;
    };
    // The limit of 50 counts characters, not bytes: fifty "я" take 100 bytes and pass, fifty-one
    // fail. A hyphen may follow the first character but not lead, while an underscore may lead.
    const std::vector<Case> cases = {
        {"sale_2024", true}, {"ru-RU", true}, {"_x", true}, {"1abc", true},
        {"распродажа", true}, {"セール", true}, {"عرض", true}, {"٣abc", true},
        {std::string(50, 'a'), true}, {std::string(51, 'a'), false},
        {"a" + std::string(49, '-'), true}, {"-lead", false}, {"with space", false},
        {"dot.ted", false}, {"at@sign", false}, {"", false}, {"emoji😀", false},
        {"trailing\n", false}, {"x", true}, {repeat("я", 50), true}, {repeat("я", 51), false},
    };
    for (const auto& c : cases) EXPECT_EQ(TagRule::isValid(c.tag), c.valid) << c.tag;
}

TEST_F(SettingsTest, FilterKeepsOrderAndWritesOneWarning) {
    auto logger = recordLogs();
    auto kept = entry().filterTags({"b", "bad tag", "a", "-x", "b"});
    // The repeated "b" stays: filtering drops what breaks the rule and does not remove duplicates.
    EXPECT_EQ(kept, (std::vector<std::string>{"b", "a", "b"}));
    // Two tags were dropped, yet the call writes a single record. ASSERT stops the test on a wrong
    // count, before records[0] is read.
    ASSERT_EQ(logger->records.size(), 1u);
    EXPECT_EQ(logger->records[0].data.level, KSVLogLevel::initializ);
    EXPECT_EQ(logger->records[0].data.function, "filterTags(_:)");
    EXPECT_EQ(*logger->records[0].warning, TagRule::droppedWarning);
    EXPECT_FALSE(logger->records[0].message);

    logger->records.clear();
    entry().filterTags({"ok"});
    EXPECT_TRUE(logger->records.empty());
}

TEST_F(SettingsTest, ConstructorFiltersTagsAndAnonymousDropsIdentity) {
    Settings settings("user", std::string("sig"), false, {"one", "t wo", "three"});
    EXPECT_EQ(settings.tags(), (std::vector<std::string>{"one", "three"}));
    // Unlike the constructor, this write does not apply the rule, so "t wo" is kept.
    settings.setTags({"t wo"});
    EXPECT_EQ(settings.tags(), (std::vector<std::string>{"t wo"}));

    Settings anonymous("user", std::string("sig"), true, {});
    EXPECT_EQ(anonymous.userID, "KSV_ANONYMOUS");
    EXPECT_FALSE(anonymous.sign);
    EXPECT_TRUE(anonymous.anonymous());
}

TEST_F(SettingsTest, EqualityComparesIdentityAndLanguageOnly) {
    using Table = Settings::Table;
    // The first case below changes the tags and both tables and still equals this base; the others
    // change the user, signature, language or anonymous flag and do not.
    Settings base("u", std::string("s"), false, {"a"}, Table{{"k", "v"}}, std::nullopt, std::string("en"));
    struct Case {
        Settings other;
        bool equal;
    };
    const std::vector<Case> cases = {
        {Settings("u", std::string("s"), false, {"b", "c"}, std::nullopt, Table{{"i", "j"}}, std::string("en")), true},
        {Settings("v", std::string("s"), false, {"a"}, std::nullopt, std::nullopt, std::string("en")), false},
        {Settings("u", std::nullopt, false, {"a"}, std::nullopt, std::nullopt, std::string("en")), false},
        {Settings("u", std::string("s"), false, {"a"}, std::nullopt, std::nullopt, std::nullopt), false},
        {Settings("u", std::string("s"), false, {"a"}, std::nullopt, std::nullopt, std::string("ar")), false},
        {Settings("u", std::string("s"), true, {"a"}, std::nullopt, std::nullopt, std::string("en")), false},
    };
    for (const auto& c : cases) EXPECT_EQ(base == c.other, c.equal);
    // An absent signature is not the same as an empty one.
    EXPECT_FALSE(Settings("u", std::nullopt, false, {}) == Settings("u", std::string(""), false, {}));
}

TEST_F(SettingsTest, CopiesKeepTheirTagsUntilAWriteAndReadersSeeWholeLists) {
    Settings settings("u", std::nullopt, false, {"a", "b"});
    Settings copy = settings;
    copy.setTags({"c"});
    EXPECT_EQ(settings.tags(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(copy.tags(), (std::vector<std::string>{"c"}));

    // An edit in place of the held array reaches every copy that still holds it.
    Settings sibling = settings;
    settings.tagArray()->removeAll([](const std::string& tag) { return tag == "a"; });
    EXPECT_EQ(sibling.tags(), (std::vector<std::string>{"b"}));
    EXPECT_EQ(copy.tags(), (std::vector<std::string>{"c"}));

    // The lists differ in length and in content, so a list mixed from two writes would match
    // neither.
    const std::vector<std::string> first(20, "x"), second(30, "y");
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) settings.setTags(i % 2 ? first : second);
        stop = true;
    });
    while (!stop) {
        Settings snapshot = settings;
        auto tags = snapshot.tags();
        // The first snapshots may come before the writer's first write, when the tags are still
        // {"b"} from the removal above.
        EXPECT_TRUE(tags == first || tags == second || tags == std::vector<std::string>{"b"});
    }
    writer.join();
}

} // namespace
} // namespace kestrevane::testing
