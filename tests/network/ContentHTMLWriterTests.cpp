// Content pages written into the cache folder, and the removal of the library's folder.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/platform/foundation/FileManagerTestAccess.h"
#include "tests/network/NetworkTestSupport.h"

namespace kestrevane::testing {
namespace {

using PathResult = Result<std::string, NetworkError>;

// Only the key and the file name matter to the replacement of placeholders, so the type is the
// same for all.
StoryAsset asset(std::string key, std::string filename) {
    StoryAsset value;
    value.key = std::move(key);
    value.filename = std::move(filename);
    value.type = "font-face";
    return value;
}

class ContentHTMLWriterTest : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        // The cache manager is shared by the whole process, so files and records of an earlier
        // test would otherwise show up in the counts here.
        clearFolders();
        LRUCacheManager::shared().removeAllEntries();
    }
    void TearDown() override {
        // Reset first, as the hook is global and would make writes fail in later tests.
        platform::FileManagerTestAccess::setBeforeRenameHook(nullptr);
        clearFolders();
        LRUCacheManager::shared().removeAllEntries();
        NetworkTest::TearDown();
    }
    static void clearFolders() {
        auto& files = platform::FileManager::defaultManager();
        // The cache folder lies inside the library's folder, so this one removal takes the written
        // pages too.
        if (files.fileExists(NSFileManager::sdkCachePath())) files.removeItem(NSFileManager::sdkCachePath());
    }

    struct Outcome {
        std::vector<PathResult> results;
        // Starts true and is combined with each completion, so a single one off the main thread
        // turns it false for good. It is also true when nothing has completed, so it says
        // something only together with `results`.
        bool onMain = true;
    };

    /// Writes a page and waits for its completion (and any late second call).
    std::shared_ptr<Outcome> write(const std::string& html, const std::string& name) {
        auto outcome = std::make_shared<Outcome>();
        network().writeContentHTML(html, name, [outcome](PathResult result) {
            outcome->onMain = outcome->onMain && platform::MainQueue::isMainThread();
            outcome->results.push_back(std::move(result));
        });
        EXPECT_TRUE(waitFor([&] { return !outcome->results.empty(); }));
        platform::MainQueue::shared().runUntilIdle();
        return outcome;
    }

    static std::string contents(const std::string& path) {
        auto data = platform::FileManager::defaultManager().contents(path);
        // The marker keeps a page that cannot be read apart from one that is empty.
        return data.isSuccess() ? stringFromData(data.value()) : "<missing>";
    }
    // The most recently used entry comes first.
    static std::vector<CacheObject> records() { return LRUCacheManager::shared().entries(); }
    static std::string pagePath(const std::string& fileName) {
        return NSFileManager::lruCacheFolderPath() + "/" + fileName;
    }
};

TEST_F(ContentHTMLWriterTest, WritesThePageOffTheMainQueueAndCompletesOnIt) {
    auto assets = std::make_shared<StoryAssetsStub>();
    // The asset with an empty key must be passed over, since an empty placeholder would match
    // anywhere in the text.
    assets->stored = {asset("{{font-a}}", "a.woff2"), asset("", "ignored.woff"), asset("{{font-b}}", "b b.woff")};
    ScopedService<StoryAssets> registeredAssets{assets};
    std::mutex mutex;
    std::vector<std::string> recordedOn;
    auto index = std::make_shared<FileCacheIndexStub>();
    // Taken before the stub is registered below; afterwards the lookup would return the stub,
    // which would then forward to itself.
    index->next = AreaService<FileCacheIndex>::registered();
    ASSERT_TRUE(index->next) << "the cache area records written pages";
    // Notes the queue it is called on and passes the record on to the real index, so `records()`
    // still shows what a normal run would store. `next` is captured by value to keep the real
    // index alive as long as the callback.
    index->onAdd = [&, next = index->next](const std::string& key, const std::string& linkKey,
                                           const std::string& fileName, std::int64_t size) {
        {
            // The call comes from a background queue, and the lock is released before the real
            // index runs.
            std::lock_guard lock(mutex);
            recordedOn.push_back(platform::DispatchQueue::currentLabel());
        }
        next->add(key, linkKey, fileName, size);
    };
    ScopedService<FileCacheIndex> registeredIndex{index};

    // `{{font-a}}` appears twice to show that each occurrence is replaced. `{{font-c}}` has no
    // asset and must stay as written.
    auto outcome = write("<p>{{font-a}}|{{font-a}}|{{font-b}}|{{font-c}}</p>", "s42_1700");

    ASSERT_EQ(outcome->results.size(), 1u);
    ASSERT_TRUE(outcome->results[0].isSuccess());
    EXPECT_TRUE(outcome->onMain);
    const std::string path = pagePath("s42_1700.html");
    EXPECT_EQ(outcome->results[0].value(), path);
    // The space in "b b.woff" is carried over as it is, without percent-encoding.
    EXPECT_EQ(contents(path), "<p>story-asset://a.woff2|story-asset://a.woff2|story-asset://b b.woff|{{font-c}}</p>");
    // One entry also proves that the page was recorded just once.
    EXPECT_EQ(recordedOn, (std::vector<std::string>{"global.utility"}));
    auto stack = records();
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack[0].key, "s42_1700.html");
    EXPECT_EQ(stack[0].linkKey, "s42_1700.html");
    EXPECT_EQ(stack[0].fileName, "s42_1700.html");
    // The size is recorded as 0 although the file has content, so these records do not tell how
    // much space the pages take.
    EXPECT_EQ(stack[0].size, 0);
}

// The name alone decides: "second" is never written, because a file for "iam_7_1" exists. Changed
// content therefore needs a new name to reach the disk.
TEST_F(ContentHTMLWriterTest, APageOnDiskIsReusedAndCountsAsUsed) {
    auto first = write("first", "iam_7_1");
    write("other", "bn_3_1");
    auto again = write("second", "iam_7_1");

    ASSERT_TRUE(again->results.at(0).isSuccess());
    EXPECT_EQ(again->results[0].value(), first->results.at(0).value());
    EXPECT_EQ(contents(pagePath("iam_7_1.html")), "first");
    auto stack = records();
    ASSERT_EQ(stack.size(), 2u);
    // Without the second write of this name, "bn_3_1" would be first, as it was recorded later.
    EXPECT_EQ(stack[0].key, "iam_7_1.html") << "the reused page moved to the top";
}

// The record of a page can be missing while its file is there: the index is saved in a later
// turn, and a process that ends before it keeps the file only.
TEST_F(ContentHTMLWriterTest, APageOnDiskWithoutItsRecordIsRecordedAgain) {
    auto& files = platform::FileManager::defaultManager();
    // No page has been written yet, so the folder has to be made by hand before the file can be
    // placed in it.
    ASSERT_TRUE(NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath()));
    ASSERT_TRUE(files.writeData(dataFromString("kept"), pagePath("42_17.html"), true));
    ASSERT_TRUE(records().empty());

    auto outcome = write("newer", "42_17");

    ASSERT_TRUE(outcome->results.at(0).isSuccess());
    // The text on disk wins over the new one even when its record is missing; only the record is
    // made again.
    EXPECT_EQ(contents(pagePath("42_17.html")), "kept");
    auto stack = records();
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack[0].key, "42_17.html");
    EXPECT_EQ(stack[0].linkKey, "42_17.html");
    EXPECT_EQ(stack[0].fileName, "42_17.html");
}

TEST_F(ContentHTMLWriterTest, WithoutAssetsTheTextIsStoredUnchanged) {
    ScopedService<StoryAssets> noAssets{std::make_shared<StoryAssetsStub>()};
    // An empty name is accepted and gives a file called just ".html". The accented letter shows
    // that text beyond ASCII is stored byte for byte.
    auto outcome = write("{{font-a}} é", "");
    ASSERT_TRUE(outcome->results.at(0).isSuccess());
    EXPECT_EQ(outcome->results[0].value(), pagePath(".html"));
    EXPECT_EQ(contents(pagePath(".html")), "{{font-a}} é");
}

// A name with path separators is replaced by its MD5 for the file, so the page stays directly in
// the cache folder. The record joins the two: its key is the original name with ".html", its file
// name the hashed one. For plain names both are the same.
TEST_F(ContentHTMLWriterTest, NamesThatAreNotOneFileNameNeverBecomePaths) {
    const std::string name = "../../outside/x";
    auto outcome = write("<p/>", name);
    ASSERT_TRUE(outcome->results.at(0).isSuccess());
    const std::string fileName = MD5(name) + ".html";
    EXPECT_EQ(outcome->results[0].value(), pagePath(fileName));
    EXPECT_EQ(contents(pagePath(fileName)), "<p/>");
    EXPECT_FALSE(platform::FileManager::defaultManager().fileExists(NSFileManager::documentsDirectory() + "/outside"));
    auto stack = records();
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack[0].key, name + ".html") << "readers find the page under its own name";
    EXPECT_EQ(stack[0].fileName, fileName);
}

TEST_F(ContentHTMLWriterTest, FailuresReachTheCallerOnceAsFileErrors) {
    auto& files = platform::FileManager::defaultManager();
    struct Case {
        const char* name;
        // Runs after the folders have been cleared and before the write, to bring about the
        // failure of its row.
        std::function<void()> prepare;
        std::string html;
    };
    // The rows fail at successive stages: making the library folder, making the cache folder
    // inside it, moving the file into place, and checking the text itself, where the byte 0xff is
    // not valid UTF-8. All four must look the same to the caller.
    const std::vector<Case> cases = {
        {"library folder blocked by a file",
         [&] { files.writeData(dataFromString("x"), NSFileManager::sdkCachePath()); }, "<p/>"},
        {"cache folder blocked by a file",
         [&] {
             files.createDirectory(NSFileManager::sdkCachePath(), false);
             files.writeData(dataFromString("x"), NSFileManager::lruCacheFolderPath());
         },
         "<p/>"},
        {"write fails",
         [] { platform::FileManagerTestAccess::setBeforeRenameHook([](const auto&, const auto&) { return false; }); },
         "<p/>"},
        {"text that is not UTF-8", [] {}, std::string("<p>\xff</p>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Also removes the plain file that the first row leaves where the library folder belongs;
        // the second row could not create its folder otherwise.
        clearFolders();
        LRUCacheManager::shared().removeAllEntries();
        c.prepare();
        auto outcome = write(c.html, "page_1");
        // Reset before the assertions, because a failed ASSERT leaves the test at once.
        platform::FileManagerTestAccess::setBeforeRenameHook(nullptr);
        ASSERT_EQ(outcome->results.size(), 1u);
        ASSERT_TRUE(outcome->results[0].isFailure());
        EXPECT_EQ(outcome->results[0].error(), NetworkError::file());
        EXPECT_TRUE(outcome->onMain);
        EXPECT_TRUE(records().empty()) << "nothing is recorded for a page that is not on disk";
        // No partly written page may stay under the final name, since the next write would take it
        // for a finished one.
        EXPECT_FALSE(files.fileExists(pagePath("page_1.html")));
    }
}

TEST_F(ContentHTMLWriterTest, RemovingTheCacheFolderClearsItAndAnnouncesIt) {
    // Passes each post on to `events` as "post:CacheCleared", which is what the counts below read.
    NotificationLog posts({NotificationNames::CacheCleared}, &events);
    auto& files = platform::FileManager::defaultManager();

    network().removeCacheFolder();
    EXPECT_EQ(events.count("post:CacheCleared"), 1u) << "announced also without a folder";

    write("old", "s1_1");
    ASSERT_TRUE(files.fileExists(pagePath("s1_1.html")));
    network().removeCacheFolder();
    EXPECT_FALSE(files.fileExists(NSFileManager::sdkCachePath()));
    EXPECT_EQ(events.count("post:CacheCleared"), 2u);
    // The notification carries no details, so observers learn only that the cache is gone.
    EXPECT_TRUE(posts.posts(NotificationNames::CacheCleared).back().userInfo.empty());

    // A name used before is written anew once its file is gone.
    auto outcome = write("new", "s1_1");
    ASSERT_TRUE(outcome->results.at(0).isSuccess());
    // Reading "new" proves that reuse depends on the file being there and not on the name having
    // been used earlier in the process.
    EXPECT_EQ(contents(pagePath("s1_1.html")), "new");
}

} // namespace
} // namespace kestrevane::testing
