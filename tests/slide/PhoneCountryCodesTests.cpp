// The country code table and its parallel mask table: their shape, the rows whose masks are
// fixed, and the lookup that takes the first row of a code.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "KestrevaneSDK/slide/PhoneCountryCodes.h"

namespace kestrevane {
namespace {

// The group sizes of a mask ("−−− −−− −− −−" → {3, 3, 2, 2}); empty when the mask holds
// anything but slots and single spaces between groups.
std::vector<int> phoneMaskGroups(std::string_view mask) {
    // A slot is the minus sign U+2212, which takes more than one byte in UTF-8, so the loop
    // compares and steps by slot.size(). An ASCII hyphen does not match and makes the whole mask
    // invalid.
    static const std::string_view slot = "\u2212";
    // Counting starts with one open group of zero slots. A leading space or a second space in a
    // row therefore meets an empty group and is rejected.
    std::vector<int> groups{0};
    for (std::size_t i = 0; i < mask.size();) {
        if (mask.substr(i, slot.size()) == slot) {
            ++groups.back();
            i += slot.size();
        } else if (mask[i] == ' ' && groups.back() > 0) {
            groups.push_back(0);
            ++i;
        } else {
            return {};
        }
    }
    // The last group is still empty after a trailing space, and also for an empty mask, where the
    // loop never runs.
    if (groups.back() == 0) return {};
    return groups;
}

TEST(PhoneCountryCodes, TablesHaveTheirShape) {
    std::map<std::string_view, int> rowsPerCode;
    for (std::size_t row = 0; row < phoneCodeRowCount; ++row) {
        const std::string_view code = phoneCountryCodes[row];
        SCOPED_TRACE("row " + std::to_string(row + 1) + " " + std::string(code));
        // These checks must stop the test, because code[0] and the search from index 1 below rely
        // on at least a sign and one digit.
        ASSERT_GE(code.size(), 2u);
        ASSERT_LE(code.size(), 5u);
        EXPECT_EQ(code[0], '+');
        EXPECT_EQ(code.find_first_not_of("0123456789", 1), std::string_view::npos);
        ++rowsPerCode[code];

        // Both tables are read with the same row index, so a row inserted into only one of them
        // shifts the masks of the rows after it.
        const auto groups = phoneMaskGroups(phoneCodeMasks[row]);
        ASSERT_FALSE(groups.empty()) << "slots in groups separated by single spaces";
        int slots = 0;
        for (int n : groups) slots += n;
        EXPECT_GE(slots, 4);
        EXPECT_LE(slots, 17);
    }
    // The first counter takes each code that has several rows once, the second takes the rows
    // after a code's first. A code with six rows adds 1 and 5. The totals tie together: 234 codes
    // plus 61 further rows give the 295 rows.
    int repeated = 0, beyondFirst = 0;
    for (const auto& [code, rows] : rowsPerCode) {
        if (rows > 1) ++repeated;
        beyondFirst += rows - 1;
    }
    EXPECT_EQ(phoneCountryCodes.size(), 295u);
    EXPECT_EQ(rowsPerCode.size(), 234u);
    EXPECT_EQ(repeated, 38);
    EXPECT_EQ(beyondFirst, 61);
}

TEST(PhoneCountryCodes, FixedRowsKeepTheirMasks) {
    struct Row {
        std::size_t row;  // from 1
        std::string_view code;
        std::vector<int> groups;
    };
    // Rows count from 1 here, hence the -1 on each access. Codes with several rows, such as +49 in
    // rows 61 to 66, pin the order of their masks too.
    const std::vector<Row> rows = {
        {1, "+247", {4}},           {2, "+376", {2, 2, 2}},      {3, "+971", {2, 3, 4}},
        {4, "+971", {1, 3, 4}},     {51, "+86", {3, 4, 4}},      {61, "+49", {4, 3, 4}},
        {62, "+49", {3, 3, 4}},     {63, "+49", {3, 2, 4}},      {64, "+49", {3, 2, 3}},
        {65, "+49", {3, 2, 2}},     {66, "+49", {3, 3}},         {136, "+850", {3, 3, 4}},
        {141, "+850", {4, 13}},     {145, "+76", {2, 3, 2, 2}},  {146, "+77", {2, 3, 2, 2}},
        {224, "+7", {3, 3, 2, 2}},  {274, "+44", {2, 4, 4}},     {294, "+1", {3, 3, 4}},
        {295, "+383", {4, 4}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("row " + std::to_string(r.row));
        EXPECT_EQ(phoneCountryCodes[r.row - 1], r.code);
        EXPECT_EQ(phoneMaskGroups(phoneCodeMasks[r.row - 1]), r.groups);
    }
}

TEST(PhoneCountryCodes, LookupTakesTheFirstRowOfACodeByExactText) {
    struct Case {
        std::string_view code;
        std::vector<int> groups;  // empty: not in the table
    };
    const std::vector<Case> cases = {
        {"+971", {2, 3, 4}},  // never the second row's 1-3-4
        {"+49", {4, 3, 4}},  {"+850", {3, 3, 4}}, {"+7", {3, 3, 2, 2}}, {"+1", {3, 3, 4}},
        {"+383", {4, 4}},    {"971", {}},          {"+97", {}},           {"+9711", {}},
        {"", {}},            {"+", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code));
        const auto mask = phoneMaskForCode(c.code);
        // An empty group list stands for a miss. A partial code (+97), a code with one digit too
        // many (+9711) and one without its sign (971) all have to miss, so neither prefix nor
        // numeric matching would pass.
        if (c.groups.empty()) {
            EXPECT_EQ(mask, std::nullopt);
        } else {
            ASSERT_TRUE(mask.has_value());
            EXPECT_EQ(phoneMaskGroups(*mask), c.groups);
        }
    }
}

} // namespace
} // namespace kestrevane
