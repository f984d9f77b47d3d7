/*
 * Exercises UserDefaults as a store kept in a JSON file: what survives a reload, how the typed
 * getters convert, what a cut-off write leaves on disk, and how setters, the writer queue and
 * synchronize overlap. Most tests run in a fixture with a folder of its own, write through one
 * instance, then open another on the same path to see what reached the file. Two hooks steer the
 * timing: one runs before a written file is renamed and can fail it, the other runs while an
 * instance encodes its values. A hook that captures a test's locals must be cleared after the
 * writer is done and before those locals go.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/DispatchGroup.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "testing/platform/foundation/FileManagerTestAccess.h"
#include "testing/platform/foundation/UserDefaultsTestAccess.h"

using namespace kestrevane;
using namespace kestrevane::platform;

namespace {

class UserDefaultsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The running test's name goes into the path, as in "defaults-RemovalAndOverwritePersist",
        // so tests of this fixture do not see each other's files.
        folder = FileManager::cachesDirectory() + "/defaults-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A run that died before TearDown may have left its folder here, and an old prefs.json
        // would be read as this test's own.
        files.removeItem(folder);
        ASSERT_TRUE(files.createDirectory(folder, true));
        path = folder + "/prefs.json";
    }
    void TearDown() override {
        // A failed ASSERT leaves the test body early, past the body's own reset, so the hook is
        // cleared here before another test writes.
        FileManagerTestAccess::setBeforeRenameHook(nullptr);
        files.removeItem(folder);
    }
    std::vector<std::string> folderEntries() const { return files.contentsOfDirectory(folder).value(); }

    FileManager& files = FileManager::defaultManager();
    std::string folder;
    std::string path;
};

// `depth` arrays in their tagged form, one inside the other.
std::string deepArray(std::size_t depth) {
    std::string text;
    // Built with loops, so depth costs no stack here. Depth 2 gives
    // {"array":[{"array":[{"boolean":true}]}]}; each level adds 12 characters, so a million levels
    // make about 12 MB.
    for (std::size_t i = 0; i < depth; ++i) text += "{\"array\":[";
    text += "{\"boolean\":true}";
    for (std::size_t i = 0; i < depth; ++i) text += "]}";
    return text;
}

// Puts containers inside containers, an empty array and an empty text included, with an integer, a
// real and a boolean side by side, so a kind lost at depth shows up.
PlistValue nestedValue() {
    PlistValue::Dictionary inner{{"count", 3}, {"ratio", 0.25}, {"on", true}};
    PlistValue::Array list{PlistValue("a"), PlistValue(7), PlistValue(inner), PlistValue(PlistValue::Array{})};
    return PlistValue(PlistValue::Dictionary{{"list", list}, {"bytes", Data{0, 255, 10}}, {"empty", ""}});
}

} // namespace

TEST_F(UserDefaultsFile, EveryKindOfValueSurvivesAReloadExactly) {
    struct Case {
        std::string key;
        PlistValue value;
    };
    // These are values a plain JSON number would lose: there is none for infinity or NaN, 0.1 +
    // 0.2 needs 17 digits, and the largest 64-bit integer read through a double would come back
    // one higher.
    const std::vector<Case> cases = {
        {"text", PlistValue("héllo \"quoted\"\n")},
        {"emptyText", PlistValue("")},
        {"integer", PlistValue(std::numeric_limits<std::int64_t>::min())},
        {"bigInteger", PlistValue(std::numeric_limits<std::int64_t>::max())},
        {"wholeReal", PlistValue(5.0)},
        {"real", PlistValue(0.1 + 0.2)},
        {"tinyReal", PlistValue(4.9406564584124654e-324)},
        {"negativeZero", PlistValue(-0.0)},
        {"infinity", PlistValue(std::numeric_limits<double>::infinity())},
        {"nan", PlistValue(std::numeric_limits<double>::quiet_NaN())},
        {"true", PlistValue(true)},
        {"false", PlistValue(false)},
        {"data", PlistValue(Data{0, 1, 2, 0xFE, 0xFF})},
        {"emptyData", PlistValue(Data{})},
        {"date", PlistValue(PlistValue::Date{1772443800.123456})},
        {"strings", PlistValue(std::vector<std::string>{"x", "y"})},
        {"nested", nestedValue()},
    };
    {
        // The block ends this instance before the file is reopened. There is no synchronize, so
        // the changes must be on disk by the time its destructor returns.
        UserDefaults defaults(path);
        for (const auto& c : cases) defaults.set(c.value, c.key);
    }
    UserDefaults reopened(path);
    for (const auto& c : cases) {
        auto value = reopened.object(c.key);
        ASSERT_TRUE(value.has_value()) << c.key;
        EXPECT_EQ(value->type(), c.value.type()) << c.key;
        // The "nan" case needs PlistValue's equality to hold two NaNs equal, which == on plain
        // doubles does not.
        EXPECT_TRUE(*value == c.value) << c.key;
    }
    // Integers and reals stay distinct kinds.
    EXPECT_TRUE(reopened.object("wholeReal")->isReal());
    // A real 5.0 written simply as 5 would come back as an integer, so the kind has to be kept
    // along with the number.
    EXPECT_FALSE(*reopened.object("wholeReal") == PlistValue(5));
}

TEST_F(UserDefaultsFile, TypedGettersConvertLikeThePlatform) {
    UserDefaults defaults(path);
    defaults.set(42, "int");
    defaults.set(2.9, "real");
    defaults.set("17", "numericText");
    defaults.set("YES", "yesText");
    defaults.set(true, "flag");
    defaults.set(Data{1, 2}, "bytes");
    defaults.set(std::vector<std::string>{"a", "b"}, "names");
    defaults.set(PlistValue::Array{PlistValue("a"), PlistValue(1)}, "mixed");

    EXPECT_EQ(defaults.integer("int"), 42);
    // The fraction is cut off, not rounded: 2.9 gives 2, not 3.
    EXPECT_EQ(defaults.integer("real"), 2);
    EXPECT_EQ(defaults.integer("numericText"), 17);
    EXPECT_EQ(defaults.integer("flag"), 1);
    // A missing key reads as 0, the same as a stored 0; only object() tells the two apart.
    EXPECT_EQ(defaults.integer("missing"), 0);
    EXPECT_DOUBLE_EQ(defaults.doubleValue("real"), 2.9);
    EXPECT_DOUBLE_EQ(defaults.doubleValue("int"), 42);
    EXPECT_TRUE(defaults.boolValue("flag"));
    EXPECT_TRUE(defaults.boolValue("yesText"));
    EXPECT_TRUE(defaults.boolValue("int"));
    EXPECT_FALSE(defaults.boolValue("missing"));
    EXPECT_EQ(defaults.string("int"), "42");
    // Numbers turn into text but bytes do not: the getter gives no value rather than an empty
    // string.
    EXPECT_EQ(defaults.string("bytes"), std::nullopt);
    EXPECT_EQ(defaults.data("bytes"), (Data{1, 2}));
    EXPECT_EQ(defaults.stringArray("names"), (std::vector<std::string>{"a", "b"}));
    // One element that is not a string refuses the whole list; it is neither skipped nor
    // converted. array() below still returns both elements.
    EXPECT_EQ(defaults.stringArray("mixed"), std::nullopt);
    EXPECT_EQ(defaults.array("mixed")->size(), 2u);
    EXPECT_EQ(defaults.dictionary("names"), std::nullopt);
}

TEST_F(UserDefaultsFile, RemovalAndOverwritePersist) {
    UserDefaults defaults(path);
    defaults.set("one", "a");
    defaults.set("two", "b");
    // The same key goes from a string to an integer, so the new value has to replace the kind as
    // well.
    defaults.set(3, "a");
    defaults.removeObject("b");
    // Nothing was synchronized before this, so reload must not drop unsaved changes in favour of
    // an older file.
    defaults.reload();
    EXPECT_EQ(defaults.integer("a"), 3);
    EXPECT_FALSE(defaults.object("b").has_value());
    EXPECT_EQ(defaults.dictionaryRepresentation().size(), 1u);
}

TEST_F(UserDefaultsFile, ACrashBeforeTheRenameLeavesTheOldFileIntact) {
    UserDefaults defaults(path);
    defaults.set("kept", "value");
    ASSERT_TRUE(defaults.synchronize());
    // Kept as raw bytes, so the later comparison notices even a rewrite that holds the same
    // values.
    auto before = files.contents(path).value();

    // The write is interrupted after its temporary file was written: the "process dies" there.
    FileManagerTestAccess::setBeforeRenameHook([](const std::string&, const std::string&) { return false; });
    defaults.set("lost", "value");
    defaults.set("also lost", "other");
    EXPECT_EQ(defaults.string("value"), "lost");  // memory has it until the restart
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_TRUE(defaults.lastWriteError().has_value());
    // The writer's own write, which the synchronize did not wait for, dies there too.
    UserDefaultsTestAccess::waitForWriter(defaults);
    // Cleared only after the wait: a write still queued would otherwise pass the rename and put
    // "lost" on disk.
    FileManagerTestAccess::setBeforeRenameHook(nullptr);

    EXPECT_EQ(files.contents(path).value(), before);
    UserDefaults restarted(path);
    EXPECT_EQ(restarted.string("value"), "kept");
    EXPECT_FALSE(restarted.object("other").has_value());

    // Leftover temporary files do not disturb later writes or reads.
    auto leftovers = folderEntries();
    // More than one entry means prefs.json plus at least one temporary file from the interrupted
    // writes.
    EXPECT_GT(leftovers.size(), 1u);
    restarted.set("fresh", "value");
    ASSERT_TRUE(restarted.synchronize());
    UserDefaults again(path);
    EXPECT_EQ(again.string("value"), "fresh");
}

TEST_F(UserDefaultsFile, AFailedWriteIsRetriedBySynchronize) {
    UserDefaults defaults(path);
    FileManagerTestAccess::setBeforeRenameHook([](const std::string&, const std::string&) { return false; });
    defaults.set(1, "n");
    EXPECT_FALSE(defaults.synchronize());
    FileManagerTestAccess::setBeforeRenameHook(nullptr);
    // Nothing is set between the two calls, so the failed write must have left the change marked
    // as unsaved for this one to write.
    EXPECT_TRUE(defaults.synchronize());
    // A write that succeeds also clears the error left by the earlier failure.
    EXPECT_FALSE(defaults.lastWriteError().has_value());
    UserDefaults restarted(path);
    EXPECT_EQ(restarted.integer("n"), 1);
}

TEST_F(UserDefaultsFile, ChangesReachTheFileWithoutTheCallerWaitingForTheDisk) {
    UserDefaults defaults(path);
    // The write is held up on the writer queue: the changes still return at once.
    DispatchSemaphore release(0);
    std::atomic<bool> first{true};
    FileManagerTestAccess::setBeforeRenameHook([&](const std::string&, const std::string&) {
        // exchange(false) returns true to a single caller, so just the first write is held and
        // later ones go straight through.
        if (first.exchange(false)) release.wait();
        return true;
    });
    for (int i = 0; i < 50; ++i) defaults.set(i, "key");
    EXPECT_EQ(defaults.integer("key"), 49);
    // This has to come before synchronize, whose own write could otherwise be the one held, with
    // this thread waiting for itself. A semaphore counts its signals, so signalling before a write
    // reaches the hook works too.
    release.signal();
    ASSERT_TRUE(defaults.synchronize());
    // The writer's own writes, which the synchronize does not wait for, are done with the hook.
    UserDefaultsTestAccess::waitForWriter(defaults);
    FileManagerTestAccess::setBeforeRenameHook(nullptr);
    EXPECT_EQ(UserDefaults(path).integer("key"), 49) << "the last change is the one on disk";
}

// A write holds the values' lock only to take them. With the writer's write held before its
// encoding, this thread still reads, changes, and writes the newer values itself (synchronize,
// reload); the held write, older, then leaves the newer file alone.
TEST_F(UserDefaultsFile, AWriteUnderWayHoldsUpNoCallerAndNeverReplacesANewerFile) {
    struct Case {
        const char* name;
        std::function<bool(UserDefaults&)> writeHere;
    };
    const std::vector<Case> cases = {
        {"synchronize", [](UserDefaults& defaults) { return defaults.synchronize(); }},
        {"reload",
         [](UserDefaults& defaults) {
             // The file holds "older" at this point. Reading "newer" afterwards shows that reload
             // wrote the unsaved change before it read the file again.
             defaults.reload();
             return defaults.string("value") == "newer";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults defaults(path);
        for (int i = 0; i < 200; ++i) defaults.set(i, "key-" + std::to_string(i));
        defaults.set("older", "value");
        ASSERT_TRUE(defaults.synchronize());

        DispatchSemaphore entered(0);
        DispatchSemaphore release(0);
        // The hook captures these two flags by value as shared pointers, so copies of it still
        // share one state with the test.
        auto first = std::make_shared<std::atomic<bool>>(true);
        auto waitedOut = std::make_shared<std::atomic<bool>>(false);
        UserDefaultsTestAccess::setWhileEncoding(defaults, [&, first, waitedOut] {
            // The hook also runs when this thread encodes, and holding that would block the test
            // on itself. The label is tested first so that such a call does not use up the flag
            // meant for the writer.
            if (DispatchQueue::currentLabel() != "UserDefaults.writer" || !first->exchange(false)) return;
            entered.signal();
            // Bounded: a caller waiting for this write fails the test instead of hanging it.
            if (!release.wait(10)) waitedOut->store(true);
        });
        defaults.set("older again", "value");
        // From here until the signal the writer is stopped inside its write, so the calls below
        // run against a write under way.
        ASSERT_TRUE(entered.wait(10));

        EXPECT_EQ(defaults.string("value"), "older again");
        EXPECT_EQ(defaults.integer("key-7"), 7);
        defaults.set("newer", "value");
        defaults.removeObject("key-3");
        EXPECT_FALSE(defaults.object("key-3").has_value());
        // 200 numbered keys plus "value" make 201, less the removed "key-3".
        EXPECT_EQ(defaults.dictionaryRepresentation().size(), 200u);
        EXPECT_TRUE(c.writeHere(defaults));
        // The flag is set only when the held write's wait runs out, so false here means the calls
        // above finished while it was still held.
        EXPECT_FALSE(waitedOut->load()) << "a call waited for the held write";
        // Read before the release, so "newer" can only have been written by this thread.
        EXPECT_EQ(UserDefaults(path).string("value"), "newer");

        release.signal();
        UserDefaultsTestAccess::waitForWriter(defaults);
        // entered and release belong to this pass of the loop and are captured by reference, so
        // the hook goes once the writer has finished.
        UserDefaultsTestAccess::setWhileEncoding(defaults, nullptr);
        UserDefaults reopened(path);
        EXPECT_EQ(reopened.string("value"), "newer") << "the older write replaced the newer file";
        EXPECT_FALSE(reopened.object("key-3").has_value());
        EXPECT_EQ(reopened.dictionaryRepresentation(), defaults.dictionaryRepresentation());
        EXPECT_FALSE(defaults.lastWriteError().has_value());
        // The next case uses the same path and should not start from this one's values.
        files.removeItem(path);
    }
}

TEST_F(UserDefaultsFile, DamagedOrForeignFilesReadAsEmptyWithoutCrashing) {
    const std::vector<std::string> contents = {
        "",
        "{\"format\":\"kestrevane.userdefaults\",\"version\":1,\"values\":{\"a\":{\"string\":\"x\"}",  // torn
        "[1,2,3]",
        "{\"format\":7}",
        // A value nested a million levels deep: refused as the file is read.
        "{\"format\":\"kestrevane.userdefaults\",\"version\":1,\"values\":{\"a\":" + deepArray(1000000) + "}}",
        "{\"format\":\"kestrevane.userdefaults\",\"values\":{\"bad\":{\"integer\":\"x\"},\"ok\":{\"boolean\":true}}}",
    };
    for (const auto& text : contents) {
        ASSERT_TRUE(files.writeData(dataFromString(text), path));
        UserDefaults defaults(path);
        // Both keys are checked for each text, though a given text has at most one of them, so one
        // loop body serves the whole list.
        EXPECT_FALSE(defaults.object("a").has_value()) << text;
        EXPECT_FALSE(defaults.object("bad").has_value()) << text;
    }
    // A file with one unreadable value keeps the readable ones.
    UserDefaults defaults(path);
    // The path still holds the last text of the list, so that entry must stay last. Its "bad"
    // claims to be an integer but holds "x" and is dropped, while "ok" is kept.
    EXPECT_TRUE(defaults.boolValue("ok"));
}

TEST_F(UserDefaultsFile, ConcurrentWritersAllLand) {
    UserDefaults defaults(path);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Thread and index form the key, "t0-0" to "t3-9", so no two writes share one and 4 ×
            // 10 = 40 must be found afterwards.
            for (int i = 0; i < 10; ++i) defaults.set(i, "t" + std::to_string(t) + "-" + std::to_string(i));
        });
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(defaults.synchronize());
    UserDefaults restarted(path);
    EXPECT_EQ(restarted.dictionaryRepresentation().size(), 40u);
}

TEST(UserDefaultsStandard, LivesInTheTestProcessScratchFolder) {
    auto& standard = UserDefaults::standard();
    std::string file = standard.filePath();
    // A test run must not touch the settings under the user's own .config folder.
    EXPECT_EQ(file.find(FileManager::homeDirectory() + "/.config"), std::string::npos);
    standard.set("value", "UserDefaultsStandard.key");
    standard.reload();
    EXPECT_EQ(standard.string("UserDefaultsStandard.key"), "value");
    // The standard instance is shared by the whole process, so the key is taken out again for
    // tests that run later.
    standard.removeObject("UserDefaultsStandard.key");
}
