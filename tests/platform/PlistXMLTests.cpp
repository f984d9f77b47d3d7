// XML property lists (what cache indexes are written in), file handles and the disk's free
// space as tests set it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/foundation/FileHandle.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/PlistXML.h"
#include "testing/platform/foundation/FileManagerTestAccess.h"

namespace kestrevane::platform {
namespace {

Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }
std::string textOf(const Data& data) { return std::string(data.begin(), data.end()); }

TEST(PlistXMLTest, EveryKindOfValueRoundTrips) {
    // The smallest 64-bit integer is written as a subtraction because 9223372036854775808 on its
    // own does not fit a signed literal. The carriage return in the first text and the empty array
    // and dictionary are values a careless writer would lose.
    const PlistValue value(PlistValue::Array{
        PlistValue("a < b & \"c\"\r\n\ttab"), PlistValue(std::int64_t{-9223372036854775807 - 1}), PlistValue(2.5),
        PlistValue(true), PlistValue(false), PlistValue(Data{0, 1, 254}), PlistValue(PlistValue::Date{1772443800}),
        PlistValue(PlistValue::Dictionary{{"b", PlistValue(1)}, {"a", PlistValue(PlistValue::Array{})}}),
        PlistValue(PlistValue::Dictionary{}), PlistValue("日本語 😀")});
    const auto document = PlistXML::encode(value);
    ASSERT_TRUE(document.isSuccess());
    const auto text = textOf(document.value());
    // rfind with start position 0 can match at the very beginning only, so this checks the prefix
    // without searching the document.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist>\n<plist version=\"1.0\">\n", 0), 0u);
    // 1772443800 seconds after the start of 1970 is 09:30:00 UTC on 2 March 2026.
    EXPECT_NE(text.find("<date>2026-03-02T09:30:00Z</date>"), std::string::npos);
    const auto decoded = PlistXML::decode(document.value());
    ASSERT_TRUE(decoded.isSuccess()) << decoded.error();
    EXPECT_EQ(decoded.value(), value);

    // Dates keep whole seconds; keys are read in any order.
    EXPECT_EQ(PlistXML::decode(PlistXML::encode(PlistValue(PlistValue::Date{10.75})).value()).value(),
              PlistValue(PlistValue::Date{10}));
    EXPECT_EQ(PlistXML::decode(bytes("<plist><dict><key>z</key><integer>1</integer><key>a</key><true/></dict></plist>")).value(),
              PlistValue(PlistValue::Dictionary{{"a", PlistValue(true)}, {"z", PlistValue(1)}}));
}

TEST(PlistXMLTest, RealsThatAreNoOrdinaryNumbersReadBackAsThemselvesSignIncluded) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* written;
    };
    // 0.0 / 0.0 on this processor is the NaN with the sign bit set.
    const std::vector<Case> cases = {{nan, "nan"}, {-nan, "-nan"}, {infinity, "+infinity"}, {-infinity, "-infinity"},
                                     {-0.0, "-0"}, {5e-324, "4.9406564584124654e-324"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const auto document = PlistXML::encode(PlistValue(c.value));
        ASSERT_TRUE(document.isSuccess());
        EXPECT_NE(textOf(document.value()).find(std::string("<real>") + c.written + "</real>"), std::string::npos);
        const auto decoded = PlistXML::decode(document.value());
        ASSERT_TRUE(decoded.isSuccess()) << decoded.error();
        // Built-in comparison says NaN is unequal to itself, so the NaN cases pass only because
        // PlistValue compares reals in its own way.
        EXPECT_EQ(decoded.value(), PlistValue(c.value));
        // Checked apart from equality because -0.0 == 0.0 holds for plain doubles; the sign bit is
        // what tells the two apart.
        EXPECT_EQ(std::signbit(*decoded.value().asReal()), std::signbit(c.value));
        // The tagged JSON form (what user defaults keep) keeps it too.
        EXPECT_EQ(PlistValue::fromTaggedJSON(PlistValue(c.value).toTaggedJSON()), PlistValue(c.value));
    }
    // What other writers put there reads as the value it names.
    for (const auto& [text, value] : std::vector<std::pair<std::string, double>>{
             {"-nan", -nan}, {"NaN", nan}, {"-NaN", -nan}, {"inf", infinity}, {"-inf", -infinity}, {"infinity", infinity}}) {
        const auto decoded = PlistXML::decode(bytes("<plist><real>" + text + "</real></plist>"));
        ASSERT_TRUE(decoded.isSuccess()) << text << ": " << decoded.error();
        EXPECT_EQ(decoded.value(), PlistValue(value)) << text;
    }
}

TEST(PlistXMLTest, DocumentsThatAreNotStrictPropertyListsAreRefused) {
    // Each entry is a document that must fail, with the reason as its first member for the failure
    // message. 9223372036854775808 is one above the largest 64-bit signed integer. The dates with
    // a sign or a blank keep the usual length of 20 characters, so a reader that converts the
    // fields with a lenient number parser would let them through.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"malformed UTF-8", "<plist><string>\xC3\x28</string></plist>"},
        {"a character XML cannot hold", "<plist><string>a\x01</string></plist>"},
        {"an entity of the document", "<!DOCTYPE plist [<!ENTITY e \"x\">]><plist><string>&e;</string></plist>"},
        {"an external entity", "<!DOCTYPE plist [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><plist><string>&e;</string></plist>"},
        {"an unknown element", "<plist><thing/></plist>"},
        {"text between values", "<plist><array>loose<true/></array></plist>"},
        {"a key without value", "<plist><dict><key>a</key></dict></plist>"},
        {"a repeated key", "<plist><dict><key>a</key><true/><key>a</key><false/></dict></plist>"},
        {"an integer out of range", "<plist><integer>9223372036854775808</integer></plist>"},
        {"a date of another form", "<plist><date>2026-03-02 09:30:00</date></plist>"},
        {"a date before the year 0", "<plist><date>-999-01-01T00:00:00Z</date></plist>"},
        {"a date with a signed year", "<plist><date>+999-01-01T00:00:00Z</date></plist>"},
        {"a date with a blank for a digit", "<plist><date>2026-03-02T 9:30:00Z</date></plist>"},
        {"two values", "<plist><true/><false/></plist>"},
        {"another root", "<list><true/></list>"},
        {"truncated", "<plist><array><true/>"},
    };
    for (const auto& [name, document] : cases) {
        const auto decoded = PlistXML::decode(bytes(document));
        EXPECT_TRUE(decoded.isFailure()) << name;
    }
    // An external document type is neither fetched nor needed.
    EXPECT_TRUE(PlistXML::decode(bytes("<!DOCTYPE plist SYSTEM \"http://127.0.0.1:1/x.dtd\"><plist><true/></plist>")).isSuccess());

    // A control character, a byte that is no UTF-8, and U+FFFE, which is well-formed UTF-8 but
    // outside the characters XML allows. Each is tried both as a text and as a dictionary key,
    // since either place would spoil the document.
    for (const std::string& text : {std::string("a\x01"), std::string("\xFF"), std::string("\xEF\xBF\xBE")}) {
        EXPECT_FALSE(isXMLText(text));
        EXPECT_TRUE(PlistXML::encode(PlistValue(text)).isFailure());
        EXPECT_TRUE(PlistXML::encode(PlistValue(PlistValue::Dictionary{{text, PlistValue(1)}})).isFailure());
    }
}

// Values below the root value: as deep as the limit reads, one more level and a million levels
// are refused alike.
TEST(PlistXMLTest, NestingPastTheLimitIsRefusedHoweverDeep) {
    // Builds depth containers around one true value, arrays at even levels and dictionaries at odd
    // ones. The closing loop walks the same indexes backwards so each tag meets its partner: depth
    // 3 opens array, dict, array and closes array, dict, array.
    auto document = [](std::size_t depth) {
        std::string text = "<plist>";
        for (std::size_t i = 0; i < depth; ++i) text += i % 2 ? "<dict><key>k</key>" : "<array>";
        text += "<true/>";
        for (std::size_t i = depth; i-- > 0;) text += i % 2 ? "</dict>" : "</array>";
        return bytes(text + "</plist>");
    };
    const auto limit = static_cast<std::size_t>(PlistXML::maximumDepth);
    // The innermost value sits as many levels below the root as there are containers.
    const auto atLimit = PlistXML::decode(document(limit));
    ASSERT_TRUE(atLimit.isSuccess()) << atLimit.error();
    // What can just be read at the limit can also be written back.
    EXPECT_TRUE(PlistXML::encode(atLimit.value()).isSuccess());
    EXPECT_TRUE(PlistXML::decode(document(limit + 1)).isFailure());
    // A reader that recursed with no limit would exhaust the stack here instead of returning a
    // failure.
    EXPECT_TRUE(PlistXML::decode(document(1000000)).isFailure());
}

// Gives each test a fresh folder under the system's temporary directory and removes it with its
// contents afterwards.
class FileHandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Static, so it is seeded once per process and then continues its sequence; the random
        // suffix keeps tests run at the same time in other processes out of each other's folder.
        static std::mt19937_64 random(std::random_device{}());
        folder = std::filesystem::temp_directory_path() / ("kestrevane-handle-" + std::to_string(random()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        // The free-space setting is made through static calls and outlasts a test, so it is undone
        // here even when a test stops early at a failed assertion.
        FileManagerTestAccess::useRealFreeSpace();
        std::filesystem::remove_all(folder);
    }
    std::string path(const std::string& name) const { return (folder / name).string(); }
    std::filesystem::path folder;
};

TEST_F(FileHandleTest, WritesAtOffsetsGrowWithZerosAndReadsUpToTheEnd) {
    auto opened = FileHandle::open(path("f"), FileHandle::Mode::updating);
    ASSERT_TRUE(opened.isSuccess());
    auto& handle = *opened.value();
    // Lengthening the new file gives four zero bytes, the text goes in at offset 4, and x then
    // overwrites offset 1 without shortening the file: 0 x 0 0 t a i l, 8 bytes.
    ASSERT_TRUE(handle.truncate(4));
    ASSERT_TRUE(handle.seek(4));
    ASSERT_TRUE(handle.write(bytes("tail")));
    ASSERT_TRUE(handle.seek(1));
    ASSERT_TRUE(handle.write(bytes("x")));
    EXPECT_EQ(handle.size().value(), 8u);
    EXPECT_EQ(handle.seekToEnd().value(), 8u);
    ASSERT_TRUE(handle.seek(2));
    // Asking for more than is left returns the 6 bytes from offset 2 on. The expected string needs
    // its length spelled out because it starts with NUL bytes.
    EXPECT_EQ(textOf(handle.read(100).value()), std::string("\0\0tail", 6));
    // At the end of the file a read succeeds with no bytes; it is not a failure.
    EXPECT_TRUE(handle.read(10).value().empty());
    handle.close();

    auto reading = FileHandle::open(path("f"), FileHandle::Mode::reading);
    ASSERT_TRUE(reading.isSuccess());
    EXPECT_EQ(textOf(reading.value()->read(3).value()), std::string("\0x\0", 3));
}

TEST_F(FileHandleTest, OnlyRegularFilesAreOpenedAndLinksAreNotFollowed) {
    std::ofstream(path("target")) << "secret";
    std::filesystem::create_symlink(path("target"), path("link"));
    std::filesystem::create_directory(path("dir"));
    // The link points at a readable regular file, so its refusal can come only from its being a
    // link.
    const std::vector<std::pair<std::string, FileErrorCode>> cases = {
        {"link", FileErrorCode::invalidArgument}, {"dir", FileErrorCode::isADirectory}, {"missing", FileErrorCode::notFound}};
    for (const auto& [name, code] : cases) {
        auto opened = FileHandle::open(path(name), FileHandle::Mode::reading);
        ASSERT_TRUE(opened.isFailure()) << name;
        EXPECT_EQ(opened.error().code, code) << name;
    }
    // Opening for updating could change a file through the link, so the target's text is read
    // again afterwards.
    EXPECT_TRUE(FileHandle::open(path("link"), FileHandle::Mode::updating).isFailure());
    std::ifstream target(path("target"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "secret");
}

TEST_F(FileHandleTest, FreeSpaceCanBeSetOrMadeUnreadable) {
    auto& files = FileManager::defaultManager();
    EXPECT_TRUE(files.freeDiskSpace(folder.string()).has_value());
    FileManagerTestAccess::setFreeSpace(12345);
    // While a value is set, the path plays no part: this one need not exist.
    EXPECT_EQ(files.freeDiskSpace("/anywhere"), 12345u);
    FileManagerTestAccess::setFreeSpaceUnreadable();
    EXPECT_FALSE(files.freeDiskSpace(folder.string()).has_value());
    FileManagerTestAccess::useRealFreeSpace();
    EXPECT_TRUE(files.freeDiskSpace(folder.string()).has_value());
}

} // namespace
} // namespace kestrevane::platform
