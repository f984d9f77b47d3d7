#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"

using namespace kestrevane::platform;

TEST(UUID, RandomVersion4InUpperCaseText) {
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string text = UUID().uuidString();
        EXPECT_TRUE(std::regex_match(text, form)) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(UUID, ParsesEitherCaseAndRejectsOtherText) {
    auto parsed = UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(UUID::fromString(parsed->uuidString()), parsed);
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                            "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC_0C247A3E6E5F"})
        EXPECT_FALSE(UUID::fromString(bad).has_value()) << bad;
}

// Time-ordered identifiers carry the clock's millisecond and sort in the order they were made:
// many within one millisecond (the virtual clock stands still), across a date jump backwards,
// and after time moves on.
TEST(UUID, TimeOrderedTextsSortInTheOrderTheyWereMade) {
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-7[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    auto& clock = kestrevane::platform::Clock::shared();
    auto millisecondPrefix = [] (double date) {
        char text[16];
        std::snprintf(text, sizeof text, "%012llX", static_cast<unsigned long long>(date * 1000));
        return std::string(text, 8) + "-" + std::string(text + 8, 4);
    };

    std::vector<std::string> made;
    for (int i = 0; i < 5000; ++i) made.push_back(UUID::timeOrdered().uuidString());
    clock.jumpVirtualDate(-86400);
    for (int i = 0; i < 10; ++i) made.push_back(UUID::timeOrdered().uuidString());
    clock.jumpVirtualDate(86400 + 2.5);
    const std::string later = UUID::timeOrdered().uuidString();
    made.push_back(later);

    for (const auto& text : made) EXPECT_TRUE(std::regex_match(text, form)) << text;
    EXPECT_TRUE(std::is_sorted(made.begin(), made.end()));
    EXPECT_EQ(std::set<std::string>(made.begin(), made.end()).size(), made.size());
    EXPECT_EQ(later.substr(0, 13), millisecondPrefix(clock.now()));
    EXPECT_EQ(UUID::fromString(later)->uuidString(), later);
}

// Identifiers are drawn from random bytes fetched ahead in blocks: a forked child must not draw
// the very bytes its parent draws next.
TEST(UUID, AForkedChildDrawsOtherIdentifiersThanItsParent) {
    (void)UUID().uuidString(); // the parent holds fetched bytes now
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string text = UUID().uuidString();
        const bool written = ::write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(channel[1]);
    const std::string parentNext = UUID().uuidString();
    std::string childNext(36, ' ');
    std::size_t got = 0;
    while (got < childNext.size()) {
        const ssize_t n = ::read(channel[0], childNext.data() + got, childNext.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(got, childNext.size());
    EXPECT_TRUE(UUID::fromString(childNext).has_value()) << childNext;
    EXPECT_NE(childNext, parentNext);
}
