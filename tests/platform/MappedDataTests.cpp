// A file's bytes handed over mapped: the bytes as they were, shared by copies, and a clear "none"
// for what is not a readable file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "KestrevaneSDK/platform/foundation/MappedData.h"

namespace kestrevane::platform {
namespace {

TEST(MappedDataTest, MapsRegularFilesAndRefusesTheRest) {
    const auto folder = std::filesystem::temp_directory_path() / ("mapped-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string bytes("a\0b\xff", 4);
    std::ofstream(folder / "four", std::ios::binary) << bytes;
    std::ofstream(folder / "empty", std::ios::binary);
    struct Case {
        const char* name;
        bool mapped;
        std::string content;
    };
    for (const auto& c : std::vector<Case>{{"four", true, bytes}, {"empty", true, ""}, {"missing", false, ""}, {"", false, ""}}) {
        SCOPED_TRACE(c.name);
        auto data = MappedData::map((folder / c.name).string());
        ASSERT_EQ(data.has_value(), c.mapped);
        if (data) {
            EXPECT_EQ(data->copy(), Data(c.content.begin(), c.content.end()));
        }
    }

    // A copy outlives the original and the file's removal.
    auto copy = *MappedData::map((folder / "four").string());
    {
        auto original = *MappedData::map((folder / "four").string());
        copy = original;
    }
    std::filesystem::remove_all(folder);
    EXPECT_EQ(copy.copy(), Data(bytes.begin(), bytes.end()));
    EXPECT_TRUE(MappedData().empty());
}

} // namespace
} // namespace kestrevane::platform
