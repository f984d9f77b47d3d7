/*
 * Runs FileManager against the real file system, each fixture test inside a folder of its own
 * below the caches directory. The fixture clears and creates that folder before the test body and
 * removes it afterwards, and at() turns short relative names into paths inside it. Refusals are
 * judged by the returned bool, often by the code left in a FileError, and by looking at the disk
 * for what must not have changed. The last test stands outside the fixture and works on
 * process-wide state: the caches root, an environment variable and the current AppInfo.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "KestrevaneSDK/platform/device/AppInfo.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "testing/platform/foundation/FileManagerTestAccess.h"

using namespace kestrevane;
using namespace kestrevane::platform;

namespace {

class FileManagerFolder : public ::testing::Test {
protected:
    void SetUp() override {
        root = FileManager::cachesDirectory() + "/files-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clears what a run that died before TearDown may have left. The result is ignored because
        // the folder is normally absent, which removeItem reports as a failure. Without this step
        // a leftover folder would make the strict createDirectory below fail.
        files.removeItem(root);
        ASSERT_TRUE(files.createDirectory(root, false));
    }
    void TearDown() override {
        // The hook outlives the test that sets it and captures that test's locals by reference, so
        // it is dropped here however the test ended.
        FileManagerTestAccess::setBeforeRenameHook(nullptr);
        files.removeItem(root);
    }
    std::string at(const std::string& relative) const { return root + "/" + relative; }
    void write(const std::string& relative, const std::string& text) {
        // A fatal assertion leaves only this helper: the calling test is marked as failed but goes
        // on.
        ASSERT_TRUE(files.writeData(dataFromString(text), at(relative)));
    }

    FileManager& files = FileManager::defaultManager();
    std::string root;
};

} // namespace

TEST_F(FileManagerFolder, CreatingWithoutIntermediatesNeedsTheParent) {
    FileError error;
    EXPECT_FALSE(files.createDirectory(at("a/b"), false, &error));
    EXPECT_EQ(error.code, FileErrorCode::notFound);
    EXPECT_FALSE(files.fileExists(at("a")));

    EXPECT_TRUE(files.createDirectory(at("a"), false));
    EXPECT_FALSE(files.createDirectory(at("a"), false, &error)) << "an existing folder is an error";
    EXPECT_EQ(error.code, FileErrorCode::alreadyExists);
    EXPECT_TRUE(files.createDirectory(at("a/b"), false));

    EXPECT_TRUE(files.createDirectory(at("x/y/z"), true));
    EXPECT_TRUE(files.createDirectory(at("x/y/z"), true)) << "with intermediates an existing folder is fine";
    EXPECT_TRUE(files.isDirectory(at("x/y/z")));

    write("file", "f");
    // Creating intermediates does not help here, since "file" is a regular file in the middle of
    // the path.
    EXPECT_FALSE(files.createDirectory(at("file/sub"), true, &error));
    EXPECT_EQ(error.code, FileErrorCode::notADirectory);
}

TEST_F(FileManagerFolder, ListsEnumeratesAndMeasures) {
    ASSERT_TRUE(files.createDirectory(at("d/e"), true));
    write("b.txt", "12345");
    write("d/e/c.txt", "x");
    // The link points at the root of the file system, so a listing that entered it would walk the
    // whole machine.
    ASSERT_EQ(::symlink("/", at("d/link").c_str()), 0);

    EXPECT_EQ(files.contentsOfDirectory(root).value(), (std::vector<std::string>{"b.txt", "d"}));
    // Compared as an exact vector, so the order counts too: a folder comes before what it holds,
    // and paths are relative to the folder asked about.
    EXPECT_EQ(files.subpathsOfDirectory(root).value(),
              (std::vector<std::string>{"b.txt", "d", "d/e", "d/e/c.txt", "d/link"}))
        << "links are listed, not entered";
    EXPECT_TRUE(files.contentsOfDirectory(at("missing")).isFailure());

    auto attributes = files.attributesOfItem(at("b.txt")).value();
    EXPECT_EQ(attributes.type, FileType::regular);
    EXPECT_EQ(attributes.size, 5u);
    EXPECT_GT(attributes.allocatedSize, 0u);
    // Counted from 1970, 1.6e9 seconds falls in September 2020, so a file written just now lies
    // above it.
    EXPECT_GT(attributes.modificationDate, 1.6e9);
    EXPECT_EQ(files.attributesOfItem(at("d/link")).value().type, FileType::symbolicLink);
    EXPECT_EQ(files.allocatedSize(at("b.txt")), attributes.allocatedSize);
    EXPECT_FALSE(files.allocatedSize(at("missing")).has_value());
    EXPECT_GT(files.freeDiskSpace(root).value_or(0), 0u);
}

TEST_F(FileManagerFolder, RemovesTreesWithoutFollowingLinks) {
    std::string outside = at("outside");
    ASSERT_TRUE(files.createDirectory(outside, false));
    write("outside/keep", "k");
    ASSERT_TRUE(files.createDirectory(at("tree/sub"), true));
    write("tree/sub/f", "f");
    // The link leads out of the tree to a sibling folder. A removal that followed it would delete
    // outside/keep.
    ASSERT_EQ(::symlink(outside.c_str(), at("tree/link").c_str()), 0);

    EXPECT_TRUE(files.removeItem(at("tree")));
    EXPECT_FALSE(files.fileExists(at("tree")));
    EXPECT_TRUE(files.fileExists(at("outside/keep")));

    FileError error;
    EXPECT_FALSE(files.removeItem(at("tree"), &error));
    EXPECT_EQ(error.code, FileErrorCode::notFound);
}

TEST_F(FileManagerFolder, MovesAndCopiesButNeverOverwrite) {
    ASSERT_TRUE(files.createDirectory(at("src/inner"), true));
    write("src/inner/f", "data");
    write("taken", "t");

    // The copy must leave src as it was, because the moves below still start from it.
    EXPECT_TRUE(files.copyItem(at("src"), at("copy")));
    EXPECT_EQ(stringFromData(files.contents(at("copy/inner/f")).value()), "data");
    FileError error;
    EXPECT_FALSE(files.copyItem(at("src"), at("taken"), &error));
    EXPECT_EQ(error.code, FileErrorCode::alreadyExists);
    EXPECT_FALSE(files.moveItem(at("src"), at("taken"), &error));
    EXPECT_EQ(stringFromData(files.contents(at("taken")).value()), "t");

    EXPECT_TRUE(files.moveItem(at("src"), at("moved")));
    EXPECT_FALSE(files.fileExists(at("src")));
    EXPECT_TRUE(files.fileExists(at("moved/inner/f")));
    EXPECT_FALSE(files.moveItem(at("src"), at("again"), &error));
    EXPECT_EQ(error.code, FileErrorCode::notFound);
}

TEST_F(FileManagerFolder, AtomicWritesReplaceWholeOrNotAtAll) {
    write("f", "old contents");
    std::string seenTemporary;
    // Called with the finished temporary file before it is renamed over the target; returning
    // false makes the write fail at that point.
    FileManagerTestAccess::setBeforeRenameHook([&](const std::string& temporary, const std::string&) {
        seenTemporary = temporary;
        return false;
    });
    FileError error;
    EXPECT_FALSE(files.writeData(dataFromString("new"), at("f"), true, &error));
    // Reset before the next write, which the hook would otherwise stop as well.
    FileManagerTestAccess::setBeforeRenameHook(nullptr);
    EXPECT_EQ(stringFromData(files.contents(at("f")).value()), "old contents");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Being in the same folder keeps the rename within one file system, which rename needs.
    EXPECT_EQ(seenTemporary.rfind(root + "/", 0), 0u) << "the temporary file sits beside the target";
    EXPECT_EQ(stringFromData(files.contents(seenTemporary).value()), "new");

    EXPECT_TRUE(files.writeData(dataFromString("new"), at("f")));
    EXPECT_EQ(stringFromData(files.contents(at("f")).value()), "new");
    // The renamed file brings its own mode along, so one created as 0600 would show here.
    EXPECT_EQ(files.attributesOfItem(at("f")).value().permissions, 0644u);

    ASSERT_TRUE(files.createDirectory(at("dir"), false));
    EXPECT_FALSE(files.writeData(dataFromString("x"), at("dir"), true, &error));
    EXPECT_EQ(error.code, FileErrorCode::isADirectory);
    EXPECT_FALSE(files.writeData(dataFromString("x"), at("missing/f"), true, &error));
    EXPECT_TRUE(files.contents(at("dir")).isFailure());
}

TEST(FileManagerCaches, RootIsInjectableAndCreatedOnDemand) {
    auto& files = FileManager::defaultManager();
    // Worked out before the root is replaced, so the injected folder lies below the previous
    // caches directory.
    std::string injected = FileManager::cachesDirectory() + "/injected/caches";
    FileManager::setCachesRoot(injected);
    EXPECT_EQ(FileManager::cachesDirectory(), injected);
    EXPECT_TRUE(files.isDirectory(injected));
    EXPECT_EQ(FileManager::cachesDirectories(), std::vector<std::string>{injected});

    // The default follows $XDG_CACHE_HOME and the application's folder name.
    std::string xdg = injected + "/xdg";
    ::setenv("XDG_CACHE_HOME", xdg.c_str(), 1);
    // The slash in the second field becomes an underscore, which keeps the folder name a single
    // path component; "Demo App" is not used for it.
    AppInfo::setCurrent(AppInfo{"Demo App", std::string("com.example/demo"), std::nullopt, std::nullopt});
    // Dropping the injected root makes the next call work out the default again, so the variable
    // and the AppInfo have to be in place by now.
    FileManager::setCachesRoot(std::nullopt);
    EXPECT_EQ(FileManager::cachesDirectory(), xdg + "/com.example_demo");
    ::unsetenv("XDG_CACHE_HOME");
    AppInfo::resetToSystemDefaults();
    // The xdg folder lies inside the injected one, so this one removal covers both.
    files.removeItem(injected);
}
