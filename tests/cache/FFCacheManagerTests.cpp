// The byte-range media cache against the local backend: fetching, storing and serving
// ranges, every failure's text and thread, and the index on disk.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "KestrevaneSDK/cache/FFCacheManager.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/cache/FFCacheManagerTestAccess.h"
#include "tests/cache/CacheTestSupport.h"

namespace kestrevane::testing {
namespace {

using Ranges = std::vector<std::array<std::int64_t, 2>>;

// Byte i is 'A' + i % 26, so offset 100 holds 'W' (100 % 26 = 22) and the last one, 1999, holds
// 'X'. A read shifted by a few bytes therefore gives different text, while a shift by a multiple
// of 26 would not.
std::string movieBytes() {
    std::string bytes(2000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('A' + i % 26);
    return bytes;
}

// Collects the answers to one read. They go into a vector so that a second answer is noticed
// instead of overwriting the first; `onMain` and `queue` describe the latest one.
struct ReadProbe {
    mutable std::mutex mutex;
    std::vector<FFCacheResult> results;
    bool onMain = false;
    std::string queue;

    // Locks because the test polls this while the answer may be arriving on another thread.
    std::size_t count() const {
        std::lock_guard lock(mutex);
        return results.size();
    }
};

class FFCacheManagerTest : public CacheBackendTest {
protected:
    void SetUp() override {
        CacheBackendTest::SetUp();
        // The base SetUp replaces the shared library instance, so starting the library before it
        // would be undone.
        start();
        backend.route("GET", "/media/movie.mp4", BackendAnswer::bytes(movieBytes(), "video/mp4").withByteRanges());
    }

    // Looked up at each use instead of being kept, so no test holds on to a reference across
    // resetShared.
    static FFCacheManager& media() { return FFCacheManager::shared(); }
    static std::string folder() { return NSFileManager::sdkCachePath() + "/FFCache"; }
    std::string movie() const { return backend.url("/media/movie.mp4").absoluteString(); }

    // Both ends are inclusive, as in an HTTP Range header: 0 to 99 is 100 bytes. An empty content
    // type, together with a vod-asset address, imitates a player's read.
    static Resource range(std::string url, std::string fileName, std::int64_t start, std::int64_t end,
                          std::string contentType = "video/mp4") {
        Resource resource;
        resource.url = std::move(url);
        resource.fileName = std::move(fileName);
        resource.contentType = std::move(contentType);
        resource.startRange = start;
        resource.endRange = end;
        return resource;
    }
    // Starts a read; the probe records its one answer and where it ran.
    static std::shared_ptr<ReadProbe> startRead(const Resource& resource) {
        // The callback shares ownership of the probe, so an answer that arrives after the test has
        // returned early still has somewhere to go.
        auto probe = std::make_shared<ReadProbe>();
        media().loadData(resource, [probe](FFCacheResult result) {
            std::lock_guard lock(probe->mutex);
            probe->results.push_back(std::move(result));
            probe->onMain = platform::MainQueue::isMainThread();
            probe->queue = platform::DispatchQueue::currentLabel();
        });
        return probe;
    }
    // Reads and waits for the answer (exactly one).
    static std::shared_ptr<ReadProbe> read(const Resource& resource) {
        // Waits for the first answer, then keeps pumping briefly so that a duplicate would be
        // counted. The checks are EXPECTs because gtest's ASSERT macros can only be used in
        // functions returning void.
        auto probe = startRead(resource);
        EXPECT_TRUE(waitFor([&] { return probe->count() > 0; }));
        settle();
        EXPECT_EQ(probe->count(), 1u);
        return probe;
    }
    // A key without an entry gives an empty list, the same as an entry without ranges, so failure
    // cases can compare against {}.
    static Ranges rangesOf(const std::string& key) {
        for (const auto& entry : media().stack()) {
            if (entry.key == key) return entry.ranges;
        }
        return {};
    }
    // Asks for the exact count: if more ranges than expected are recorded, the wait runs out and
    // fails.
    static bool waitForRanges(const std::string& key, std::size_t count) {
        return waitFor([&] { return rangesOf(key).size() == count; });
    }
    // A file that cannot be opened reads as an empty string, which lets callers poll for one that
    // has yet to be written.
    static std::string fileText(const std::string& name) {
        std::ifstream file(folder() + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    // Needs a successful result; the tests assert isSuccess() before they call it.
    static std::string text(const FFCacheResult& result) {
        return std::string(result.value().data.begin(), result.value().data.end());
    }
};

// Follows one range from the network to the file. The first read is fetched and answered off the
// main thread; reads inside the stored range are then answered on the main thread with isCache
// set, and the request count proves that they sent nothing.
TEST_F(FFCacheManagerTest, ARangeIsFetchedOnceThenServedFromItsFile) {
    auto first = read(range(movie(), "movie.mp4", 0, 99));
    ASSERT_TRUE(first->results[0].isSuccess());
    EXPECT_EQ(text(first->results[0]), movieBytes().substr(0, 100));
    EXPECT_FALSE(first->results[0].value().isCache);
    EXPECT_EQ(first->results[0].value().type, "video/mp4");
    EXPECT_FALSE(first->onMain);
    EXPECT_EQ(backend.lastRequest()->header("Range"), "bytes=0-99");
    // The answer may come before the range is recorded, so the file and the index are looked at
    // only after this wait.
    ASSERT_TRUE(waitForRanges("movie.mp4", 1));
    EXPECT_EQ(fileText("movie.mp4"), movieBytes().substr(0, 100));
    EXPECT_EQ(media().stack()[0].baseURL, movie());

    // Any range inside it, one byte and the last byte included, comes from the file.
    for (const auto& [start, end] : std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 99}, {10, 20}, {5, 5}, {99, 99}}) {
        SCOPED_TRACE(std::to_string(start) + "-" + std::to_string(end));
        auto again = read(range(movie(), "movie.mp4", start, end));
        ASSERT_TRUE(again->results[0].isSuccess()) << again->results[0].error().message;
        EXPECT_TRUE(again->results[0].value().isCache);
        EXPECT_TRUE(again->onMain);
        // The end is inclusive, hence the + 1: 10 to 20 is 11 bytes and 5 to 5 is one.
        EXPECT_EQ(text(again->results[0]), movieBytes().substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start + 1)));
    }
    EXPECT_EQ(hits("/media/movie.mp4"), 1u);

    // A player's read names the file only: address and content type come from the index.
    auto player = read(range("vod-asset://movie.mp4", "movie.mp4", 20, 29, ""));
    ASSERT_TRUE(player->results[0].isSuccess());
    EXPECT_EQ(player->results[0].value().type, "video/mp4");
    // Bytes 500 to 509 are not stored, and the vod-asset address is no web address. The read can
    // only succeed by going to the base address that the first read left in the index.
    auto fetched = read(range("vod-asset://movie.mp4", "movie.mp4", 500, 509, ""));
    ASSERT_TRUE(fetched->results[0].isSuccess());
    EXPECT_FALSE(fetched->results[0].value().isCache);
    EXPECT_EQ(text(fetched->results[0]), movieBytes().substr(500, 10));
}

// A range that runs past the end of the media: the server cuts it at the last byte.
TEST_F(FFCacheManagerTest, ARangePastTheEndGivesTheBytesThatExist) {
    // Asks for 600 bytes of which 100 exist: the media has 2000 bytes, so 1900 to 1999 come back.
    auto tail = read(range(movie(), "tail.mp4", 1900, 2499));
    ASSERT_TRUE(tail->results[0].isSuccess()) << tail->results[0].error().message;
    EXPECT_EQ(text(tail->results[0]), movieBytes().substr(1900));
    EXPECT_EQ(tail->results[0].value().completeLength, 2000);
    ASSERT_TRUE(waitForRanges("tail.mp4", 1));
    // Recording the requested 1900 to 2499 instead would make later reads past the end look as if
    // the file could serve them.
    EXPECT_EQ(rangesOf("tail.mp4"), (Ranges{{1900, 1999}})) << "recorded as the range that came";

    auto inside = read(range(movie(), "tail.mp4", 1950, 1999));
    ASSERT_TRUE(inside->results[0].isSuccess());
    EXPECT_TRUE(inside->results[0].value().isCache);
    EXPECT_EQ(inside->results[0].value().completeLength, 2000) << "the index recorded the length";

    // A server that does not state the media's length cuts it the same way: where it cut is
    // where the media ends.
    backend.route("GET", "/m/unstated", BackendAnswer::bytes(movieBytes()).withUnstatedLength());
    auto unstated = read(range(backend.url("/m/unstated").absoluteString(), "unstated.mp4", 1900, 2499));
    ASSERT_TRUE(unstated->results[0].isSuccess()) << unstated->results[0].error().message;
    EXPECT_EQ(text(unstated->results[0]), movieBytes().substr(1900));
    // The length stays unset rather than being worked out from where the server cut the range.
    EXPECT_EQ(unstated->results[0].value().completeLength, std::nullopt);
    ASSERT_TRUE(waitForRanges("unstated.mp4", 1));
    EXPECT_EQ(rangesOf("unstated.mp4"), (Ranges{{1900, 1999}}));
}

// The index is what a later process finds: a new cache on the same folder serves the
// recorded range from its file.
TEST_F(FFCacheManagerTest, RecordedRangesOutliveTheProcess) {
    read(range(movie(), "kept.mp4", 100, 199));
    // Polls the file and not stack(), because after the reset below only what has reached the disk
    // counts.
    ASSERT_TRUE(waitFor([] { return fileText("ffCache.plist").find("kept.mp4") != std::string::npos; }));
    FFCacheManagerTestAccess::resetShared(NSFileManager::sdkCachePath());

    // Only the file name is given, so the content has to be found through the index that was read
    // back.
    auto again = read(range("vod-asset://kept.mp4", "kept.mp4", 120, 129, ""));
    ASSERT_TRUE(again->results[0].isSuccess()) << again->results[0].error().message;
    EXPECT_TRUE(again->results[0].value().isCache);
    EXPECT_EQ(text(again->results[0]), movieBytes().substr(120, 10));
    // Compares the whole entry, so key, base address, content type, ranges and complete length
    // must all survive the trip through the file.
    EXPECT_EQ(media().stack(), (std::vector<FFCacheObject>{{"kept.mp4", movie(), "video/mp4", {{100, 199}}, 2000}}));
    EXPECT_EQ(hits("/media/movie.mp4"), 1u);
}

// A range's position in the file equals its position in the media, and each fetched range stays a
// separate entry in the index, even where ranges touch or overlap.
TEST_F(FFCacheManagerTest, RangesAreWrittenAtTheirOffsetsAndNeverMerged) {
    read(range(movie(), "gap.mp4", 1000, 1099));
    ASSERT_TRUE(waitForRanges("gap.mp4", 1));
    // Nothing has been fetched below offset 1000 yet, so that part of the file reads as zero
    // bytes. Only the index tells such a gap from real content.
    EXPECT_EQ(fileText("gap.mp4"), std::string(1000, '\0') + movieBytes().substr(1000, 100));

    read(range(movie(), "gap.mp4", 0, 99));
    read(range(movie(), "gap.mp4", 100, 199));
    ASSERT_TRUE(waitForRanges("gap.mp4", 3));
    // Bytes 50 to 150 are all on disk, half in 0 to 99 and half in 100 to 199, but a read is
    // served from the file only if a single recorded range contains it. It is therefore fetched
    // again and becomes the fourth entry.
    auto spanning = read(range(movie(), "gap.mp4", 50, 150));
    EXPECT_FALSE(spanning->results[0].value().isCache) << "two recorded ranges do not cover it together";
    ASSERT_TRUE(waitForRanges("gap.mp4", 4));
    // The order is the order of fetching, not of offsets.
    EXPECT_EQ(rangesOf("gap.mp4"), (Ranges{{1000, 1099}, {0, 99}, {100, 199}, {50, 150}}));
    EXPECT_EQ(hits("/media/movie.mp4"), 4u);
}

// Runs a table of failing reads, each with a file name of its own so that one case's entries
// cannot affect another. Every case must give one answer with the exact error and leave exactly
// the listed ranges in the index.
TEST_F(FFCacheManagerTest, EveryFailureIsOneAnswerWithItsText) {
    using Fault = BackendAnswer::RangeFault;
    // Registers the answer and returns its address in one step, so a case can state its route
    // inside the expression that builds its resource.
    const auto routed = [&](const std::string& path, BackendAnswer answer) {
        backend.route("GET", path, std::move(answer));
        return backend.url(path).absoluteString();
    };
    const std::string bad = "Response data is invalidate: ";
    struct Case {
        const char* name;
        // A function and not a finished resource, so the route is registered only when the loop
        // reaches the case.
        std::function<Resource()> resource;
        FFCacheError expected;
        // What the index must hold afterwards. It is empty except for the 206 of another range:
        // there the read of 0 to 99 fails, yet the bytes 1 to 100 that did come are kept under
        // their own range.
        Ranges recorded;
    };
    const std::vector<Case> cases = {
        {"no web address", [&] { return range("file:///etc/hostname", "f1.mp4", 0, 9); },
         FFCacheError::resource("Valid URL not found"), {}},
        {"player read without an entry", [&] { return range("vod-asset://f2.mp4", "f2.mp4", 0, 9); },
         FFCacheError::resource("Valid URL not found"), {}},
        {"200 with the whole body",
         [&] { return range(routed("/m/f3", BackendAnswer::bytes(movieBytes()).withRangeFault(Fault::wholeBody)), "f3.mp4", 0, 99); },
         FFCacheError::data(bad + "Status -> 200"), {}},
        {"206 without a body",
         [&] { return range(routed("/m/f4", BackendAnswer::bytes(movieBytes()).withRangeFault(Fault::emptyPartial)), "f4.mp4", 0, 99); },
         FFCacheError::data(bad + "Empty body"), {}},
        {"206 without Content-Range",
         [&] { return range(routed("/m/f5", BackendAnswer::bytes(movieBytes()).withRangeFault(Fault::noContentRange)), "f5.mp4", 0, 99); },
         FFCacheError::data(bad + "Content-Range -> none"), {}},
        {"206 with a short body",
         [&] { return range(routed("/m/f6", BackendAnswer::bytes(movieBytes()).withRangeFault(Fault::shortBody)), "f6.mp4", 0, 99); },
         FFCacheError::data(bad + "Content-Range -> bytes 0-99/2000 for 50 bytes"), {}},
        {"206 of another range",
         [&] { return range(routed("/m/f7", BackendAnswer::bytes(movieBytes()).withRangeFault(Fault::wrongContentRange)), "f7.mp4", 0, 99); },
         FFCacheError::data(bad + "Content-Range -> bytes 1-100/2000 for [0...99]"), {{1, 100}}},
        {"end below start", [&] { return range(movie(), "f8.mp4", 9, 3); }, FFCacheError::data("Invalide range - [9...3]"), {}},
        {"a file name that leaves the folder", [&] { return range(movie(), "../f9.mp4", 0, 9); },
         FFCacheError::file("Invalid file name"), {}},
        {"a file name that is the index's", [&] { return range(movie(), "ffCache.plist", 0, 9); },
         FFCacheError::file("Invalid file name"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto resource = c.resource();
        auto probe = read(resource);
        ASSERT_TRUE(probe->results[0].isFailure());
        EXPECT_EQ(probe->results[0].error(), c.expected);
        // Recording may lag behind the failed answer, so a case that expects a range waits for it
        // first. The settle after it gives an unexpected range time to show up before the
        // comparison.
        if (!c.recorded.empty()) {
            ASSERT_TRUE(waitForRanges(resource.fileName, c.recorded.size()));
        }
        settle();
        EXPECT_EQ(rangesOf(resource.fileName), c.recorded);
    }
    // From inside the cache folder, "../f9.mp4" would end up one level higher, so that is where a
    // stray file would be.
    EXPECT_FALSE(std::filesystem::exists(NSFileManager::sdkCachePath() + "/f9.mp4"));

    // A transport error.
    auto dropped = read(range(routed("/m/drop", BackendAnswer::dropped()), "f10.mp4", 0, 9));
    ASSERT_TRUE(dropped->results[0].isFailure());
    EXPECT_EQ(dropped->results[0].error().kind, FFCacheError::Kind::data);
    // rfind with position 0 tests for a prefix. The rest of the text comes from the transport and
    // is left open.
    EXPECT_EQ(dropped->results[0].error().message.rfind(bad + "Error -> ", 0), 0u) << dropped->results[0].error().message;
}

// The index keeps claiming 0 to 99 while the file changes underneath it. A file that is too short
// or cannot be opened fails the read, whereas a missing one leads to a new fetch.
TEST_F(FFCacheManagerTest, AFileThatNoLongerHoldsItsRangeFailsOrIsFetched) {
    read(range(movie(), "disk.mp4", 0, 99));
    ASSERT_TRUE(waitForRanges("disk.mp4", 1));
    const std::string path = folder() + "/disk.mp4";

    std::filesystem::resize_file(path, 50);
    // The range is still covered by the index, so the read goes to the file and finds that 60 lies
    // beyond its 50 bytes.
    auto outside = read(range(movie(), "disk.mp4", 60, 99));
    EXPECT_EQ(outside->results[0].error(), FFCacheError::file("Invalide range - [60...99], by file size - 50"));
    EXPECT_EQ(outside->queue, "com.kestrevane.fileWRQueue");

    std::filesystem::remove(path);
    // A directory under the same name exists but cannot be opened as a file, which separates this
    // case from the missing file below.
    std::filesystem::create_directory(path);
    auto unopenable = read(range(movie(), "disk.mp4", 0, 9));
    EXPECT_EQ(unopenable->results[0].error(), FFCacheError::file("Failed to open file at path " + path));

    std::filesystem::remove(path);
    auto missing = read(range(movie(), "disk.mp4", 0, 9));
    ASSERT_TRUE(missing->results[0].isSuccess());
    EXPECT_FALSE(missing->results[0].value().isCache);
    // One request for the first read and one for the missing file; the two failures in between
    // sent none.
    EXPECT_EQ(hits("/media/movie.mp4"), 2u);
}

// Changes the index behind the cache's back in three ways: deleted, rewritten and damaged. Each
// time the next read must act on what is on disk and not on what the cache remembers.
TEST_F(FFCacheManagerTest, TheIndexOnDiskIsFollowed) {
    read(range(movie(), "kept.mp4", 0, 99));
    ASSERT_TRUE(waitForRanges("kept.mp4", 1));
    const std::string index = folder() + "/ffCache.plist";

    // Deleted while the range files remain: the next read empties the cache.
    std::filesystem::remove(index);
    // Bytes 0 to 9 lie inside the stored 0 to 99, so an answer that is not from the cache shows
    // that the old entry was forgotten.
    auto afterDeletion = read(range(movie(), "kept.mp4", 0, 9));
    EXPECT_FALSE(afterDeletion->results[0].value().isCache);
    ASSERT_TRUE(waitForRanges("kept.mp4", 1)) << "the fetched range is recorded in the new index";
    EXPECT_TRUE(std::filesystem::exists(index));

    // Changed by someone else: read again before the next read.
    std::filesystem::create_directories(folder());
    // This file was never fetched. Its ten bytes match the range 0 to 9 that the handwritten index
    // below claims for it.
    std::ofstream(folder() + "/other.mp4") << "0123456789";
    std::ofstream(index) << "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>key</key><string>other.mp4</string>"
                            "<key>baseURL</key><string>" + movie() + "</string><key>contentType</key><string>video/x</string>"
                            "<key>ranges</key><array><array><integer>0</integer><integer>9</integer></array></array>"
                            "</dict></array></plist>";
    auto changed = read(range("vod-asset://other.mp4", "other.mp4", 2, 4, ""));
    ASSERT_TRUE(changed->results[0].isSuccess());
    EXPECT_TRUE(changed->results[0].value().isCache);
    // Offsets 2 to 4, both included, of "0123456789".
    EXPECT_EQ(text(changed->results[0]), "234");
    EXPECT_EQ(changed->results[0].value().type, "video/x");

    // Damaged: logged, and the cache starts afresh.
    std::ofstream(index) << "<plist version=\"1.0\"><array><dict><key>key</key>";
    auto afterDamage = read(range("vod-asset://other.mp4", "other.mp4", 2, 4, ""));
    // With the entry gone there is no base address to replace the vod-asset one, so the read fails
    // as it would for an unknown file.
    EXPECT_EQ(afterDamage->results[0].error(), FFCacheError::resource("Valid URL not found"));
    // Starting afresh also deletes the range files, since no index describes them any more.
    EXPECT_FALSE(std::filesystem::exists(folder() + "/other.mp4"));
    const auto errors = logger->errors();
    ASSERT_FALSE(errors.empty());
    // Only the start is compared: the recorder's "<function>: " followed by the fixed part of the
    // error. The remainder depends on how parsing failed.
    EXPECT_EQ(errors.back().rfind("readFile(): Read file - ", 0), 0u) << errors.back();
}

TEST_F(FFCacheManagerTest, ACacheThatWasNeverSetUpRefusesReads) {
    // Built without a folder, and separate from the shared instance that the fixture has set up.
    FFCacheManager unset(std::nullopt);
    std::optional<FFCacheResult> result;
    unset.loadData(range(movie(), "x.mp4", 0, 9), [&](FFCacheResult r) { result = std::move(r); });
    // Checked without pumping the queue, so the refusal has to arrive before loadData returns.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error(), FFCacheError::storage());
}

TEST_F(FFCacheManagerTest, AListIsReadOneAfterAnotherThenCompletedOnce) {
    int done = 0;
    // An empty list completes inside the call, which is why a plain int is enough here; the longer
    // list below counts with an atomic because its completion may arrive on another thread.
    media().loadResources({}, 0, [&] { ++done; });
    EXPECT_EQ(done, 1);

    std::vector<std::shared_ptr<Resource>> list;
    for (int i = 0; i < 3; ++i) {
        // Gives 0 to 9, 100 to 109 and 200 to 209. None contains another, so each needs a request
        // of its own.
        list.push_back(std::make_shared<Resource>(range(movie(), "list.mp4", i * 100, i * 100 + 9)));
    }
    // The last read fails for want of a web address, and the list must still be completed.
    list.push_back(std::make_shared<Resource>(range("file:///nowhere", "bad.mp4", 0, 9)));
    std::atomic<int> completions{0};
    media().loadResources(list, 0, [&] { ++completions; });
    ASSERT_TRUE(waitFor([&] { return completions.load() > 0; }));
    // Leaves time for a second completion to be noticed.
    settle();
    EXPECT_EQ(completions.load(), 1);
    EXPECT_EQ(hits("/media/movie.mp4"), 3u);
    ASSERT_TRUE(waitForRanges("list.mp4", 3));
}


// Reads refused before they start answer inside the call that asked: a list of them is read in
// a loop, in order, and completed once; the reads that do go out in between still happen.
TEST_F(FFCacheManagerTest, AHundredThousandRefusedReadsAreCompletedOnce) {
    // Large enough to tell a loop from recursion: nearly 50,000 refused entries lie between two
    // real reads, and starting each from inside the previous answer would nest that many calls.
    constexpr std::int64_t count = 100'000;
    std::vector<std::shared_ptr<Resource>> list;
    list.reserve(count);
    for (std::int64_t i = 0; i < count; ++i) {
        // The first real read comes second in the list, one is in the middle and one is last, so
        // refusals come before and between them. The starts are 1, 0 and 999, giving 1 to 10, 0 to
        // 9 and 999 to 1008. The first two overlap, but neither contains the other, so all three
        // are fetched.
        if (i == 1 || i == count / 2 || i == count - 1) {
            const std::int64_t start = i % 1000;
            list.push_back(std::make_shared<Resource>(range(movie(), "long.mp4", start, start + 9)));
        } else if (i % 3 == 0) {
            // Refused because the end lies below the start.
            list.push_back(std::make_shared<Resource>(range(movie(), "inverted.mp4", 10, 0)));
        } else if (i % 3 == 1) {
            list.push_back(std::make_shared<Resource>(range(movie(), "../outside.mp4", 0, 9)));
        } else {
            // A null entry has to be passed over like a refused read, without stopping the list.
            list.push_back(nullptr);
        }
    }
    std::atomic<int> completions{0};
    media().loadResources(std::move(list), 0, [&] { ++completions; });
    // Allows 120 s instead of the usual 10 because of the length of the list; the wait ends as
    // soon as the completion arrives.
    ASSERT_TRUE(waitFor([&] { return completions.load() > 0; }, 120));
    settle();
    EXPECT_EQ(completions.load(), 1);
    // Exactly the three valid reads reached the backend, so no refused entry caused a request and
    // no real one was lost among them.
    EXPECT_EQ(hits("/media/movie.mp4"), 3u);
    ASSERT_TRUE(waitForRanges("long.mp4", 3));
}

} // namespace
} // namespace kestrevane::testing
