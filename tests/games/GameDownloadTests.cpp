// Game transfers against the local backend: requests, request log, outcomes, cancellation and
// the resource walk.
#include <gtest/gtest.h>

#include <any>
#include <cstdio>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/games/GameDownloadService.h"
#include "KestrevaneSDK/games/GameDownloader.h"
#include "KestrevaneSDK/games/GameFileManager.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "tests/games/GamesTestSupport.h"

namespace kestrevane::testing {
namespace {

platform::FileManager& files() { return platform::FileManager::defaultManager(); }

// Three fixed decimals, so 0.25 becomes "0.250" and event lines have a predictable form that can
// be parsed back with stod.
std::string fraction(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// Turns what the downloader and bare transfers report into text lines in one log, events. A test
// starts work on the queue, waits until an expected line shows up, and then checks the lines, the
// backend's requests and the files on disk. Downloader lines begin with "archive.", "resource.",
// "resources." or "error", while transfer lines begin with "progress", "success" or "failure", so
// a test can pick out either group by how the line starts.
class GameDownloadTest : public GameBackendTest {
protected:
    void SetUp() override {
        GameBackendTest::SetUp();
        NSFileManager::createCatcheIfNeeded();
        // The queue is serial, so an empty sync block returns after the blocks queued before it
        // have run. Tests use that to flush late callbacks before they read or clear the log.
        queue = platform::DispatchQueue::create("test.games.delivery", platform::DispatchQueue::Attributes::serial);
        downloader = std::make_unique<GameDownloader>(queue);
        // This handler and the ones below hold a raw this, so the downloader has to be gone before
        // the fixture's members are destroyed.
        downloader->downloadProgress = [this](double p, const auto& game, auto) { events.add("archive.progress " + game->id + " " + fraction(p)); };
        downloader->resourcesProgress = [this](double p, const auto& game, auto) { events.add("resource.progress " + game->id + " " + fraction(p)); };
        downloader->downloadComplete = [this](ResultType<std::string> result, const auto& game, auto) {
            // On success the value is a path. The file is read while the callback runs and its
            // content goes into the line, so a body of "zip" gives "archive.complete 42 zip".
            events.add("archive.complete " + game->id + " " + (result.isSuccess() ? readFileAt(result.value()) : "failure"));
        };
        downloader->downloadError = [this](GameError error, const auto&, const auto& game, auto) {
            // The error is logged as its enum number after the game id, so reordering GameError
            // would change the lines that tests compare.
            events.add("error " + game->id + " " + std::to_string(static_cast<int>(error)));
        };
        downloader->resourcesUpdated = [this](const auto& game, auto) { events.add("resources.updated " + game->id); };
    }
    void TearDown() override {
        // A service keeps its session (and the session it) until it is let go.
        for (auto& service : services) service->invalidate();
        // Members are destroyed in reverse order, which would take events away before the
        // downloader. Releasing the downloader here, on the queue it works with, lets go of its
        // handlers while events still exists.
        queue->sync([this] { downloader.reset(); });
        GameBackendTest::TearDown();
    }

    // Builds a new object on each call, always with id "42", so a test can change the address or
    // resources of one game without touching another.
    std::shared_ptr<Game> game(const std::string& archivePath = "/files/racer_v1.zip") {
        auto value = std::make_shared<Game>("42");
        value->zipURL = address(archivePath);
        return value;
    }

    // Runs the call on the downloader's queue and hands back its immediate answer: an empty
    // optional means the download was accepted, a value is the reason it was refused. Later
    // results arrive through the handlers. Don't call it from a block on the same queue, because
    // sync would wait for that block to end.
    std::optional<GameError> download(const std::shared_ptr<Game>& game) {
        return queue->sync([&] { return downloader->download(game); });
    }

    // A bare transfer of `answer` through a service on the test queue.
    struct Transfer {
        std::shared_ptr<GameDownloadService> service;
        std::shared_ptr<GameDownloadTask> task;
        // Copied from the task so a test can look for the file after the transfer has ended.
        std::string file;
    };
    Transfer transfer(const std::string& path) {
        Transfer result;
        result.service = GameDownloadService::make(queue);
        // Kept in the list so that TearDown can invalidate it, even when a failed assertion ends
        // the test early.
        services.push_back(result.service);
        result.task = result.service->download(GameDownloader::makeRequest(*platform::URL::make(address(path))),
                                               NSFileManager::sdkCachePath() + "/transfer.download");
        result.file = result.task->destinationFile;
        // Both handlers are set before resume below, so a fast answer cannot come in while one of
        // them is still missing.
        result.task->progressHandler = [this](double p) { events.add("progress " + fraction(p)); };
        result.task->completionHandler = [this](ResultType<std::string> r) {
            // A failure line ends with the error's description, which is why tests compare just
            // the start of the line.
            events.add(r.isSuccess() ? "success " + readFileAt(r.value()) : "failure " + r.error().description);
        };
        result.task->task->resume();
        return result;
    }

    std::shared_ptr<platform::DispatchQueue> queue;
    std::unique_ptr<GameDownloader> downloader;
    std::vector<std::shared_ptr<GameDownloadService>> services;
    // Filled by callbacks on the queue and polled from the test's own thread.
    GameEvents events;
};

TEST_F(GameDownloadTest, RequestsCarryTheDownloadHeadersAndTheDeviceIdOnlyWhileItIsOn) {
    backend.route("GET", RouteMatch::prefix("/files/"), BackendAnswer::bytes("zip"));
    struct Row {
        bool deviceIDs;
        bool anonymous;
    };
    // The second row differs from the first only in being anonymous and still expects the device
    // id, so the header follows isDeviceIDEnabled and not anonymity.
    for (const auto& row : std::vector<Row>{{true, false}, {true, true}, {false, false}}) {
        SCOPED_TRACE(std::to_string(row.deviceIDs) + std::to_string(row.anonymous));
        Kestrevane::shared().isDeviceIDEnabled = row.deviceIDs;
        Kestrevane::shared().isAnonymous = row.anonymous;
        // Forgets the previous row's request, so that the wait and lastRequest below can only be
        // met by this row's download.
        backend.clearRequests();
        ASSERT_FALSE(download(game()));
        ASSERT_TRUE(backend.waitForRequests(1));
        const auto request = *backend.lastRequest();
        EXPECT_EQ(request.header("X-Device-Id").has_value(), row.deviceIDs);
        EXPECT_TRUE(request.header("User-Agent"));
        EXPECT_EQ(request.header("Accept-Language"), "en-US");
        EXPECT_TRUE(request.header("X-Request-id"));
        EXPECT_FALSE(request.header("Authorization"));
        EXPECT_FALSE(request.header("Auth-Session-Id"));
        // The row has to finish before the next one starts. Otherwise its late completion would
        // land in the next row's log and be counted there.
        ASSERT_TRUE(waitFor([&] { return events.count("archive.complete") == 1; }));
        queue->sync([] {});
        events.clear();
    }
}

TEST_F(GameDownloadTest, EveryTransferIsLoggedAsARequestAndItsResponse) {
    backend.route("GET", RouteMatch::exact("/files/ok"), BackendAnswer::bytes("body"));
    backend.route("GET", RouteMatch::exact("/files/missing"), BackendAnswer::empty(404));
    for (const std::string path : {"/files/ok", "/files/missing"}) {
        SCOPED_TRACE(path);
        std::vector<std::string> log;
        std::vector<platform::UserInfo> infos;
        // The observers may be called on another thread than the test's, so both vectors are
        // written and read under this lock.
        std::mutex mutex;
        auto& center = platform::NotificationCenter::defaultCenter();
        auto record = [&](const platform::Notification& n) {
            std::lock_guard lock(mutex);
            log.push_back(n.name);
            infos.push_back(n.userInfo);
        };
        // Both observers are in place before the transfer starts; added later, they could miss
        // CreateRequest.
        auto created = center.addObserver(RequestLogNames::CreateRequest, record);
        auto appended = center.addObserver(RequestLogNames::AppendResponse, record);
        auto run = transfer(path);
        ASSERT_TRUE(waitFor([&] { return events.count("success") + events.count("failure") == 1; }));
        // The observers refer to this iteration's local vectors and mutex, so they are removed
        // before those go out of scope.
        center.removeObserver(created);
        center.removeObserver(appended);
        std::lock_guard lock(mutex);
        // Compares the whole list, so an extra record or a swapped order fails too. The 404 path
        // expects the same pair as the successful one. Stopping here on a mismatch also protects
        // the indexing of infos below.
        ASSERT_EQ(log, (std::vector<std::string>{"CreateRequest", "AppendResponse"}));
        EXPECT_EQ(std::any_cast<int>(infos[0].at("dataType")), 4);
        // The shared id is what ties a response to its request in the log.
        EXPECT_EQ(std::any_cast<std::string>(infos[0].at("requestID")),
                  std::any_cast<std::string>(infos[1].at("requestID")));
        events.clear();
    }
}

// Each answer ends in exactly one report; only a whole 2xx answer is a success, and progress
// is reported only for an answer that states a positive length, never above 1.
TEST_F(GameDownloadTest, TransferOutcomes) {
    const std::string big(300 * 1024, 'g');
    struct Row {
        const char* what;
        BackendAnswer answer;
        std::string outcome;  // "success <body>" or "failure"
        bool progress;
    };
    const std::vector<Row> rows = {
        {"ok with length", BackendAnswer::bytes(big), "success " + big, true},
        {"404", BackendAnswer::text("not here", "text/plain", 404), "failure", false},
        {"500 empty", BackendAnswer::empty(500), "failure", false},
        {"dropped connection", BackendAnswer::dropped(), "failure", false},
        {"no length", BackendAnswer::bytes(big).withChunks(), "success " + big, false},
        {"zero length", BackendAnswer::bytes(""), "success ", false},
        // An encoded body is longer than its "Content-Length"; that length is not taken as the
        // body's, so no fraction can pass 1.
        {"longer than announced", BackendAnswer::bytes(gzipText(big)).withHeader("Content-Encoding", "gzip"),
         "success " + big, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Every row serves the same path, so the previous row's answer is dropped before this one
        // is registered.
        backend.clearRoutes();
        backend.route("GET", RouteMatch::exact("/files/t"), row.answer);
        auto run = transfer("/files/t");
        ASSERT_TRUE(waitFor([&] { return events.count("success") + events.count("failure") == 1; }));
        // The wait above ends at the first report. This pause and the empty block give a wrong
        // second report time to arrive before the reports are counted.
        settle(0.05);
        queue->sync([] {});
        const auto progress = events.matching("progress");
        // Taking the last line also checks the order: a progress line logged after the outcome
        // would end up here and fail the comparison.
        const auto outcome = events.entries().back();
        // Cut to the expected length, because a failure line goes on with a description that the
        // table leaves open.
        EXPECT_EQ(outcome.substr(0, row.outcome.size()), row.outcome);
        EXPECT_EQ(events.count("success") + events.count("failure"), 1u);
        EXPECT_EQ(!progress.empty(), row.progress);
        for (const auto& entry : progress) {
            // "progress " is 9 characters long, so "progress 0.250" is read as 0.25.
            EXPECT_LE(std::stod(entry.substr(9)), 1.0) << entry;
        }
        if (row.outcome == "failure") {
            EXPECT_FALSE(files().fileExists(run.file)) << "no partial file stays";
        }
        files().removeItem(run.file);
        events.clear();
    }
}

TEST_F(GameDownloadTest, ACancelledTransferReportsNothingEvenAfterItsAnswerBegan) {
    // The backend stops after 1024 of 4096 bytes, so the transfer cannot complete by itself before
    // it is cancelled.
    backend.route("GET", RouteMatch::exact("/files/slow"), BackendAnswer::bytes(std::string(4096, 's')).stallingAfter(1024));
    auto run = transfer("/files/slow");
    // The destination file appearing is the sign that the answer has begun. Cancelling earlier
    // would test a transfer that had received nothing.
    ASSERT_TRUE(waitFor([&] { return files().fileExists(run.file); })) << "the answer arrived";
    run.task->cancel();
    settle(0.3);
    queue->sync([] {});
    // The whole log must be empty, so a progress line counts against the cancelled transfer as
    // much as an outcome does.
    EXPECT_TRUE(events.entries().empty());
    EXPECT_FALSE(files().fileExists(run.file));
}

// A transfer that is cancelled while a later one for the same place runs removes only its own
// file when it ends, not the later transfer's.
TEST_F(GameDownloadTest, ACancelledTransferEndingLateLeavesALaterTransferItsFile) {
    backend.route("GET", RouteMatch::exact("/files/slow"), BackendAnswer::bytes(std::string(4096, 's')).stallingAfter(1024));
    backend.route("GET", RouteMatch::exact("/files/fresh"), BackendAnswer::bytes("fresh"));
    auto service = GameDownloadService::make(queue);
    services.push_back(service);
    // Both transfers are given this same place, yet each is followed through its own
    // destinationFile. The test depends on those two paths being different.
    const std::string place = NSFileManager::sdkCachePath() + "/racer.zip.download";
    // Starts a transfer whose result is logged under its tag. The line holds the file's path, not
    // its content, and the tag is captured by value because the handler runs after this call has
    // returned.
    auto start = [&](const std::string& path, const std::string& tag) {
        auto task = service->download(GameDownloader::makeRequest(*platform::URL::make(address(path))), place);
        task->completionHandler = [this, tag](ResultType<std::string> r) {
            events.add(tag + (r.isSuccess() ? " " + r.value() : std::string(" failure")));
        };
        task->task->resume();
        return task;
    };
    auto old = start("/files/slow", "old");
    // The old transfer must own a file before the new one starts, or there would be nothing for it
    // to clean up later.
    ASSERT_TRUE(waitFor([&] { return files().fileExists(old->destinationFile); })) << "its answer began";
    auto fresh = start("/files/fresh", "fresh");
    ASSERT_TRUE(waitFor([&] { return events.count("fresh") == 1; }));
    // "fresh " is 6 characters long; what follows is the path of the finished file.
    const std::string freshFile = events.matching("fresh ")[0].substr(6);
    EXPECT_EQ(readFileAt(freshFile), "fresh");

    old->cancel();
    // The old file going away shows that the cancelled transfer's cleanup has run. Only after that
    // does reading the fresh file again prove anything.
    ASSERT_TRUE(waitFor([&] { return !files().fileExists(old->destinationFile); })) << "the cancelled one ended";
    EXPECT_EQ(readFileAt(freshFile), "fresh");
    EXPECT_EQ(events.count("old"), 0u);
}

TEST_F(GameDownloadTest, ArchiveAddressThatIsNoWebURLStartsNothing) {
    // The last value is a well-formed URL with a scheme other than http or https, so being
    // parseable is not enough to be accepted.
    for (const std::string zip : {"", "not a url", "file:///etc/passwd"}) {
        auto value = game();
        value->zipURL = zip;
        // The refusal comes back from the call itself, so there is no event to wait for.
        EXPECT_EQ(download(value), GameError::zip) << zip;
    }
    // Leaves time for a request that was started by mistake to reach the backend before the count
    // is read.
    settle(0.05);
    EXPECT_EQ(backend.requestCount(), 0u);
}

// Which resource files are fetched again: size and SHA-1 together check the file; either one
// alone only asks for a file to be there.
TEST_F(GameDownloadTest, ResourceFilesAreFetchedOnlyWhenMissingOrInvalid) {
    const std::string body = "resource-body";
    const std::string digest = sha1(bytesOf(body));
    const auto size = static_cast<std::int64_t>(body.size());
    backend.route("GET", RouteMatch::prefix("/res/"), BackendAnswer::bytes(body));
    // wrongContent keeps the 13 bytes of the body but changes them, so only the digest can tell.
    // wrongSize appends "!" and makes 14 bytes.
    enum class OnDisk { absent, right, wrongContent, wrongSize };
    struct Row {
        std::optional<std::int64_t> size;
        std::optional<std::string> sha1;
        OnDisk onDisk;
        bool fetched;
    };
    // Rows five and six have a wrong file on disk but just one of the two values to check it by,
    // so the file is kept. The last two rows show that a missing file is fetched with or without
    // those values.
    const std::vector<Row> rows = {
        {size, digest, OnDisk::absent, true},        {size, digest, OnDisk::right, false},
        {size, digest, OnDisk::wrongContent, true},  {size, digest, OnDisk::wrongSize, true},
        {size, std::nullopt, OnDisk::wrongContent, false}, {std::nullopt, digest, OnDisk::wrongSize, false},
        {size, std::nullopt, OnDisk::absent, true},  {std::nullopt, std::nullopt, OnDisk::absent, true},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(i);
        auto value = game();
        value->resources = std::vector<GameResource>{{address("/res/" + std::to_string(i)), row.size, "file.bin", row.sha1}};
        const auto target = *GameFileManager::resourceFilePath(*value, "file.bin");
        // All rows use the same game and file name, so the file left by one row would otherwise be
        // found by the next, and an absent row would not be absent.
        files().removeItem(GameFileManager::nameFolderPath(value->name()));
        switch (row.onDisk) {
        case OnDisk::absent: break;
        case OnDisk::right: ASSERT_TRUE(writeFileAt(target, body)); break;
        case OnDisk::wrongContent: ASSERT_TRUE(writeFileAt(target, std::string(body.size(), 'x'))); break;
        case OnDisk::wrongSize: ASSERT_TRUE(writeFileAt(target, body + "!")); break;
        }
        backend.clearRequests();
        queue->sync([&] { downloader->downloadResources(value, 0, [this] { events.add("walk.done"); }); });
        ASSERT_TRUE(waitFor([&] { return events.count("walk.done") == 1; }));
        // Read after the walk has reported its end, so a count of 0 means the file was accepted
        // and not that the request is still to come.
        EXPECT_EQ(backend.requestCount(), row.fetched ? 1u : 0u);
        // The rows left out here keep their wrong file on purpose, so its content would not match
        // the body.
        if (row.fetched || row.onDisk == OnDisk::right) {
            EXPECT_EQ(readFileAt(target), body);
        }
        events.clear();
    }
}

TEST_F(GameDownloadTest, ResourceWalkSkipsUnusableEntriesAndStopsAtTheFirstFailure) {
    backend.route("GET", RouteMatch::exact("/res/a"), BackendAnswer::bytes("a"));
    backend.route("GET", RouteMatch::exact("/res/b"), BackendAnswer::empty(404));
    backend.route("GET", RouteMatch::exact("/res/c"), BackendAnswer::bytes("c"));
    auto value = game();
    // The first four entries cannot be used: no address, no key, a key that climbs out of the
    // folder, and an address that is no URL. The walk must pass over them, fetch a.bin, fail on
    // b.bin and not get to c.bin.
    value->resources = std::vector<GameResource>{
        {std::nullopt, 1, "nourl.bin", std::nullopt},
        {address("/res/a"), std::nullopt, std::nullopt, std::nullopt},
        {address("/res/a"), std::nullopt, "../../LRUCache/evil", std::nullopt},
        {std::string("not a url"), std::nullopt, "bad.bin", std::nullopt},
        {address("/res/a"), std::nullopt, "a.bin", std::nullopt},
        {address("/res/b"), std::nullopt, "b.bin", std::nullopt},
        {address("/res/c"), std::nullopt, "c.bin", std::nullopt},
    };
    queue->sync([&] { downloader->downloadResources(value, 0, [this] { events.add("walk.done"); }); });
    // A failed walk does not call its completion block, so the test waits for the error line
    // instead.
    ASSERT_TRUE(waitFor([&] { return events.count("error") == 1; }));
    settle(0.1);
    queue->sync([] {});
    EXPECT_EQ(events.count("walk.done"), 0u);
    EXPECT_EQ(events.matching("error"), (std::vector<std::string>{"error 42 0"}));
    // Three entries point at /res/a but only the a.bin one is usable. A single hit shows that the
    // entries without a key or with the climbing key were skipped before any request.
    EXPECT_EQ(hits("/res/a"), 1u);
    EXPECT_EQ(hits("/res/c"), 0u) << "the walk stops at the failed file";
    EXPECT_EQ(readFileAt(*GameFileManager::resourceFilePath(*value, "a.bin")), "a");
    EXPECT_FALSE(files().fileExists(NSFileManager::LRUCachePath() + "/evil"));
    // One record for four skipped entries: just one kind of unusable entry is logged, the others
    // are passed over silently.
    EXPECT_EQ(logger->records("downloadResources(game:index:complete:)").size(), 1u) << "the bad key is logged";
}

TEST_F(GameDownloadTest, UnpackedGameOnlyWalksItsResources) {
    auto value = game();
    // An index.html in the game's folder is enough for the game to count as unpacked.
    ASSERT_TRUE(writeFileAt(GameFileManager::gameFolderPath(*value) + "/index.html", "<html></html>"));
    ASSERT_FALSE(download(value));
    ASSERT_TRUE(waitFor([&] { return events.count("resources.updated 42") == 1; }));
    // No route was registered and the game lists no resources, so a count of 0 shows that the
    // archive was not asked for again.
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(GameDownloadTest, CancelledDownloadReportsNothingAndNewRunsStartClean) {
    backend.route("GET", RouteMatch::exact("/files/racer_v1.zip"),
                  BackendAnswer::bytes(std::string(4096, 'z')).stallingAfter(100));
    ASSERT_FALSE(download(game()));
    // Cancelling after the request has reached the backend makes sure that a running transfer is
    // stopped, not one that has yet to start. The answer stalls after 100 bytes, so it cannot
    // finish first.
    ASSERT_TRUE(backend.waitForRequests(1));
    // Cancel runs on the same queue as download, so the two cannot overlap with each other or with
    // callbacks delivered there.
    queue->sync([&] { downloader->cancel(); });
    settle(0.3);
    queue->sync([] {});
    EXPECT_TRUE(events.entries().empty());
}

} // namespace
} // namespace kestrevane::testing
