// The page scripts' data stores: separate stores per type, their files (written, never read
// back), escaping, clearing, the application's save points and every failure line.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include "KestrevaneSDK/cache/LocalCacheManager.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/ScriptDataStores.h"
#include "KestrevaneSDK/platform/dispatch/DispatchGroup.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/PlistXML.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/cache/LocalCacheManagerTestAccess.h"
#include "testing/platform/foundation/FileManagerTestAccess.h"
#include "testing/platform/ui/UITestSupport.h"
#include "tests/cache/CacheTestSupport.h"

namespace kestrevane::testing {
namespace {

using Store = std::map<std::string, std::string>;

platform::FileManager& disk() { return platform::FileManager::defaultManager(); }

// The stores are one process-wide object, so each test starts and ends with its folder removed and
// the manager restarted.
class LocalStoresTest : public ::testing::Test {
protected:
    // The folder is removed before the restart, because the manager creates its data folder when
    // it starts.
    void SetUp() override {
        disk().removeItem(NSFileManager::sdkCachePath());
        LocalCacheManagerTestAccess::restart();
    }
    // Queued writes are awaited first; one that landed after the removal would leave a file for
    // the next test. The logger is put back if recordLogs() replaced it.
    void TearDown() override {
        LocalCacheManagerTestAccess::waitForWrites(stores());
        disk().removeItem(NSFileManager::sdkCachePath());
        LocalCacheManagerTestAccess::restart();
        if (previousLogger_) Kestrevane::shared().setLogger(previousLogger_);
    }

    /// The library's log records from now to the end of the test.
    std::shared_ptr<CacheLogRecorder> recordLogs() {
        // Saved on the first call, so a second call does not take the first recorder for the
        // logger to restore.
        if (!previousLogger_) previousLogger_ = Kestrevane::shared().logger();
        auto recorder = std::make_shared<CacheLogRecorder>();
        Kestrevane::shared().setLogger(recorder);
        return recorder;
    }

    // Fetched on each call, because a restart replaces the manager and a reference kept across it
    // would mean the old one.
    static LocalCacheManager& stores() { return LocalCacheManager::shared(); }
    static std::string folder() { return LocalCacheManager::localDataCacheFolderPath(); }
    // set() leaves its file write to a queue, so tests wait here before they look at a file.
    static void flush() { LocalCacheManagerTestAccess::waitForWrites(stores()); }
    /// The store a file holds; nothing when there is no file or it is not a dictionary of texts.
    static std::optional<Store> fileStore(const std::string& name) {
        auto bytes = disk().contents(folder() + "/" + name);
        if (bytes.isFailure()) return std::nullopt;
        auto document = platform::PlistXML::decode(bytes.value());
        if (document.isFailure() || !document.value().asDictionary()) return std::nullopt;
        // An empty store and no store are different results: a file with an empty dictionary gives
        // Store{}, while a missing or unreadable one gives nothing.
        Store store;
        for (const auto& [key, value] : *document.value().asDictionary()) {
            // A single value that is not text rejects the whole file, so a partly wrong file
            // cannot pass for a smaller store.
            if (!value.asString()) return std::nullopt;
            store.emplace(key, *value.asString());
        }
        return store;
    }
    static void writeFile(const std::string& name, const std::string& text) {
        disk().createDirectory(folder(), true);
        std::ofstream(folder() + "/" + name, std::ios::binary) << text;
    }

private:
    std::shared_ptr<KSVLoggerProtocol> previousLogger_;
};

// Whether one of `errors` ("<function>: <text>") is `function` with a text starting with `lead`.
bool loggedStoreFailure(const std::vector<std::string>& errors, const std::string& function, const std::string& lead) {
    // Compares the beginning alone, so the reason after the lead may vary. For "clearAll()", an
    // error has to start with "clearAll(): " followed by the lead.
    return std::any_of(errors.begin(), errors.end(),
                       [&](const std::string& error) { return error.rfind(function + ": " + lead, 0) == 0; });
}

// The same key is set in all four types with different values, so a store shared between two types
// would show a wrong value.
TEST_F(LocalStoresTest, EachTypeKeepsItsOwnStoreAndFile) {
    const std::pair<LocalCacheType, const char*> types[] = {{LocalCacheType::story, "story"},
                                                            {LocalCacheType::game, "game"},
                                                            {LocalCacheType::iam, "iam"},
                                                            {LocalCacheType::banner, "banner"}};
    for (const auto& [type, raw] : types) {
        EXPECT_EQ(rawValue(type), raw);
        EXPECT_EQ(fromRawLocalCacheType(raw), type);
        stores().set(std::string("value of ") + raw, "key", type);
    }
    // Raw names are matched with regard to case, so "Story" is not "story".
    EXPECT_FALSE(fromRawLocalCacheType("Story"));
    stores().set("second", "key", LocalCacheType::story);
    stores().set("other", "other", LocalCacheType::game);

    // Read before flush(), so the answer has to come from memory and not from the file.
    EXPECT_EQ(stores().get("key", LocalCacheType::story), "second") << "a get sees the sets before it";
    EXPECT_EQ(stores().get("other", LocalCacheType::game), "other");
    EXPECT_FALSE(stores().get("other", LocalCacheType::story));
    EXPECT_FALSE(stores().get("missing", LocalCacheType::iam));

    flush();
    EXPECT_EQ(fileStore("LocalCache_story.plist"), (Store{{"key", "second"}}));
    EXPECT_EQ(fileStore("LocalCache_game.plist"), (Store{{"key", "value of game"}, {"other", "other"}}));
    EXPECT_EQ(fileStore("LocalCache_iam.plist"), (Store{{"key", "value of iam"}}));
    EXPECT_EQ(fileStore("LocalCache_banner.plist"), (Store{{"key", "value of banner"}}));
}

// Files are not read back after a restart. The first set then writes the new memory in full, so
// the earlier key "a" disappears from the story file.
TEST_F(LocalStoresTest, ARestartStartsEmptyAndTheFirstSetReplacesTheFile) {
    stores().set("old", "a", LocalCacheType::story);
    stores().set("old", "b", LocalCacheType::game);
    flush();

    LocalCacheManagerTestAccess::restart();
    EXPECT_FALSE(stores().get("a", LocalCacheType::story));
    EXPECT_FALSE(stores().get("b", LocalCacheType::game));
    stores().set("new", "c", LocalCacheType::story);
    flush();
    EXPECT_EQ(fileStore("LocalCache_story.plist"), (Store{{"c", "new"}}));
    // A type's file is left alone until that type is written again, so the old game store is still
    // on disk although get() no longer finds it.
    EXPECT_EQ(fileStore("LocalCache_game.plist"), (Store{{"b", "old"}})) << "not written in this process";
}

// Keys and values are escaped in the file; text XML cannot hold fails the save but stays in
// memory.
TEST_F(LocalStoresTest, KeysAndValuesAreEscapedAndTextXMLCannotHoldStaysInMemory) {
    // The texts include markup, a CDATA end and text that already looks escaped. If "&lt;&#x41;"
    // were decoded twice, it would come back as "<A".
    const Store kept{{"<&>", "<b>&amp;</b>"},
                     {"quotes", "\"double\" & 'single'"},
                     {"cdata", "]]><![CDATA[x"},
                     {"entity", "&lt;&#x41;"},
                     {"words", "ünïcödé 🎉\ttab\nline"}};
    for (const auto& [key, value] : kept) stores().set(value, key, LocalCacheType::iam);
    flush();
    EXPECT_EQ(fileStore("LocalCache_iam.plist"), kept);

    const auto logs = recordLogs();
    // The control character 07 is not allowed in XML 1.0, so this value cannot be encoded.
    stores().set(std::string("bell\x07"), "control", LocalCacheType::iam);
    // Here the key is at fault and the value is fine. The length 7 covers the six letters and the
    // byte FF, which does not occur in UTF-8.
    stores().set("fine", std::string("broken\xff", 7), LocalCacheType::banner);
    flush();
    for (const char* type : {"iam", "banner"}) {
        EXPECT_TRUE(loggedStoreFailure(logs->errors(), "save(_:type:)",
                                       std::string("LocalCacheManager: Failed to save cache for ") + type + ": "))
            << type;
    }
    EXPECT_EQ(stores().get("control", LocalCacheType::iam), std::string("bell\x07"));
    EXPECT_EQ(stores().get(std::string("broken\xff", 7), LocalCacheType::banner), "fine");
    // The failed save did not touch the file, so it still holds the five earlier pairs without
    // "control".
    EXPECT_EQ(fileStore("LocalCache_iam.plist"), kept) << "the last good file stays";
}

TEST_F(LocalStoresTest, ClearingDeletesOnlyPropertyListsAndTheNextSaveWritesFourEmptyStores) {
    stores().set("v", "k", LocalCacheType::story);
    flush();
    // Of these four names just other.plist has the extension; "plist" has no dot and x.plist.bak
    // ends in another extension.
    for (const char* name : {"other.plist", "notes.txt", "plist", "x.plist.bak"}) writeFile(name, "x");

    stores().clearAll();
    EXPECT_FALSE(stores().get("k", LocalCacheType::story));
    flush();
    auto names = disk().contentsOfDirectory(folder());
    ASSERT_TRUE(names.isSuccess());
    // The story file and other.plist are gone, and the clearing itself has not written new store
    // files.
    EXPECT_EQ(names.value(), (std::vector<std::string>{"notes.txt", "plist", "x.plist.bak"}));

    // Entering the background saves all types. No flush() follows, so the files have to be
    // complete when this call returns.
    platform::Application::shared().setApplicationState(platform::ApplicationState::background);
    for (auto type : allLocalCacheTypes()) {
        // Store{} requires a file with an empty dictionary; a missing file would compare as no
        // store and fail.
        EXPECT_EQ(fileStore("LocalCache_" + rawValue(type) + ".plist"), Store{}) << rawValue(type);
    }
}

TEST_F(LocalStoresTest, TheApplicationsSavePointsWriteWhatMemoryHoldsBeforeReturning) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*post)();
    };
    const Case cases[] = {
        {"background", [] { platform::Application::shared().setApplicationState(platform::ApplicationState::background); }},
        {"terminate", [] { platform::ApplicationTestAccess::terminate(platform::Application::shared()); }},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the application back to its starting state, so that going to the background is a
        // change again, whatever an earlier test left.
        platform::ApplicationTestAccess::reset(platform::Application::shared());
        // A new value each round, so a store from the round before cannot satisfy the check.
        const std::string value = "round " + std::to_string(++round);
        stores().set(value, "k", LocalCacheType::banner);
        flush();
        // The file from the queue's write is deleted, so the one found after the save point was
        // written by the save point.
        disk().removeItem(LocalCacheManager::filePath(LocalCacheType::banner));
        c.post();
        EXPECT_EQ(fileStore("LocalCache_banner.plist"), (Store{{"k", value}}));
    }
    // A replaced manager no longer answers them.
    LocalCacheManagerTestAccess::restart();
    // fileStore() returns a value even for an empty store, so the check below fails if a manager,
    // old or new, writes the banner file with a readable store on termination.
    disk().removeItem(LocalCacheManager::filePath(LocalCacheType::banner));
    platform::ApplicationTestAccess::terminate(platform::Application::shared());
    EXPECT_FALSE(fileStore("LocalCache_banner.plist"));
}

// The save points write on the calling thread: a write of the queue held just before its rename
// holds up neither the save nor, once let go, the file the save wrote (it is older).
TEST_F(LocalStoresTest, SavingAllNeverWaitsForTheQueueAndAHeldOlderWriteLeavesItsFile) {
    // The first values are written and flushed before the hook is set, so the write that gets held
    // is the one for "held".
    stores().set("older", "k", LocalCacheType::banner);
    stores().set("kept", "k", LocalCacheType::story);
    flush();
    const auto file = LocalCacheManager::filePath(LocalCacheType::banner);
    platform::DispatchSemaphore entered(0);
    platform::DispatchSemaphore release(0);
    auto first = std::make_shared<std::atomic<bool>>(true);
    auto waitedOut = std::make_shared<std::atomic<bool>>(false);
    // Captures both semaphores by reference, so it has to be removed before the test returns.
    platform::FileManagerTestAccess::setBeforeRenameHook([&, file, first, waitedOut](const std::string&,
                                                                                    const std::string& to) {
        // The label limits the hold to writes of the queue; saveAllCaches() runs on the test's
        // thread and passes. The flag then lets the queue's later writes pass as well.
        if (to != file || platform::DispatchQueue::currentLabel() != "com.localCacheManager.queue" ||
            !first->exchange(false)) {
            return true;
        }
        entered.signal();
        // Bounded: a save waiting for this write fails the test instead of hanging it.
        if (!release.wait(10)) waitedOut->store(true);
        return true;
    });
    stores().set("held", "k", LocalCacheType::banner);
    ASSERT_TRUE(entered.wait(10));
    // The queue is held, so the file write for "newer" has to wait behind it; memory has the value
    // at once.
    stores().set("newer", "k", LocalCacheType::banner);

    stores().saveAllCaches();
    EXPECT_FALSE(waitedOut->load()) << "the save waited for the queue's write";
    // Read while the older write is still held, so "newer" can only have come from
    // saveAllCaches().
    EXPECT_EQ(fileStore("LocalCache_banner.plist"), (Store{{"k", "newer"}}));
    EXPECT_EQ(fileStore("LocalCache_story.plist"), (Store{{"k", "kept"}}));

    release.signal();
    // Waits until the held write and the one queued behind it are done, and only then is the hook
    // removed.
    flush();
    platform::FileManagerTestAccess::setBeforeRenameHook(nullptr);
    EXPECT_EQ(fileStore("LocalCache_banner.plist"), (Store{{"k", "newer"}})) << "the older write replaced the file";
}

TEST_F(LocalStoresTest, EveryFailureIsOneLogErrorNothingOnStandardOutputAndMemoryStillServes) {
    // A file where the library's folder should be.
    disk().removeItem(NSFileManager::sdkCachePath());
    // A regular file in place of the folder makes creating, writing and clearing beneath it fail.
    // TearDown removes it again.
    std::ofstream(NSFileManager::sdkCachePath()) << "in the way";

    const auto logs = recordLogs();
    ::testing::internal::CaptureStdout();
    // Comes after the recorder is set, because the first expected failure is logged while the
    // manager starts.
    LocalCacheManagerTestAccess::restart();
    stores().set("v", "k", LocalCacheType::game);
    flush();
    stores().clearAll();
    flush();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    const auto errors = logs->errors();
    // Pairs each function with the start of its message. The set of "k" accounts for both lines
    // that name the game type.
    for (const auto& [function, line] : std::vector<std::pair<std::string, std::string>>{
             {"init()", "LocalCacheManager: Failed to create LocalDataCache directory: "},
             {"ensureFile(for:)", "LocalCacheManager: Failed to create empty plist for game: "},
             {"save(_:type:)", "LocalCacheManager: Failed to save cache for game: "},
             {"clearAll()", "LocalCacheManager: Failed to clear LocalDataCache directory: "}}) {
        EXPECT_TRUE(loggedStoreFailure(errors, function, line)) << function << " " << line;
    }
    // Clearing empties memory even though the folder could not be cleared.
    EXPECT_FALSE(stores().get("k", LocalCacheType::game)) << "cleared";
}

// Clears through the registered service and reads through the manager, so the check holds only if
// both reach the same stores.
TEST_F(LocalStoresTest, TheRegisteredStoresAreWhatClearingLocalDataEmpties) {
    stores().set("v", "k", LocalCacheType::story);
    AreaService<ScriptDataStores>::get()->clear();
    EXPECT_FALSE(stores().get("k", LocalCacheType::story));
}

// Writers and readers on many threads: nothing set is lost in memory or on disk.
TEST_F(LocalStoresTest, SetsFromManyThreadsAllReachMemoryAndTheFile) {
    constexpr int kThreads = 6;
    constexpr int kKeys = 60;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, since the loop variable changes while the
        // threads run.
        threads.emplace_back([t] {
            for (int k = 0; k < kKeys; ++k) {
                // Joining both numbers, as in "1-23", keeps the keys of different threads apart,
                // so no set replaces another.
                const std::string key = std::to_string(t) + "-" + std::to_string(k);
                stores().set("v" + key, key, LocalCacheType::story);
                EXPECT_EQ(stores().get(key, LocalCacheType::story), "v" + key);
            }
        });
    }
    // All sets have returned before flush(), so their writes are queued by the time it waits.
    for (auto& thread : threads) thread.join();
    flush();
    const auto store = fileStore("LocalCache_story.plist");
    ASSERT_TRUE(store);
    // 6 threads with 60 keys each make 360 entries; a smaller number means that a set was lost on
    // the way to the file.
    EXPECT_EQ(store->size(), static_cast<std::size_t>(kThreads * kKeys));
}

} // namespace
} // namespace kestrevane::testing
