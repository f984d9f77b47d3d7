// Whether an expression matches anywhere, without its groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KestrevaneSDK/util/Regex.h"

namespace kestrevane {
namespace {

TEST(RegexHasMatch, AgreesWithFirstMatch) {
    struct Case {
        std::string pattern;
        std::string subject;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"^\\+?7", "+7 912", true},
        {"^\\+?7", "8 912", false},
        {"12", "+7 (912)", true},                     // anywhere, not only at the start
        {"(\\d)(\\d)(\\d)(\\d)", "tel 1234", true},   // more groups than the one pair it keeps
        {"(a)|(b)", "xyz", false},
        {"x", "", false},
        {"^$", "", true},
        {"\\d", std::string("\xFF\xFE") + "5", true},  // malformed bytes never stop a match
        {"CODE", "code 5", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern + " in " + c.subject);
        auto expression = Regex::compile(c.pattern);
        ASSERT_TRUE(expression.has_value());
        EXPECT_EQ(expression->hasMatch(c.subject), c.matches);
        EXPECT_EQ(expression->firstMatch(c.subject).has_value(), c.matches);
    }
    EXPECT_TRUE(Regex::compile("CODE", Regex::caseInsensitive)->hasMatch("code 5"));
}

} // namespace
} // namespace kestrevane
