// The session assets manager against the local backend: passes and their states, what is
// stored and recorded, verification by digest, cancelling and superseding, unsafe lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "KestrevaneSDK/cache/StoryAssetsManager.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/network/RequestLogNames.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/cache/StoryAssetsManagerTestAccess.h"
#include "testing/platform/foundation/FileManagerTestAccess.h"
#include "tests/cache/AssetTestSupport.h"

namespace kestrevane::testing {
namespace {

using Strings = std::vector<std::string>;
using Records = std::map<std::string, std::string>;

std::string assetsFolder() { return StoryAssetsManager::folderPath(); }

// Writes around the manager, so the record keeps the digest of the earlier content. The folder is
// created first because a file stream does not create directories, and the temporary stream closes
// at the end of the statement, so the bytes are on disk when this returns.
void writeAssetFile(const std::string& name, const std::string& bytes) {
    NSFileManager::ensureFolder(assetsFolder());
    std::ofstream(assetsFolder() + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
}

std::size_t countOf(const Strings& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// Holds the answers of some routes until the test opens it (or a generous ceiling passes, so
// that a failed test never keeps the backend from stopping).
class AssetAnswerGate {
public:
    void open() {
        {
            // The flag changes under the mutex, so a waiter cannot test it, find it false and then
            // miss the notification sent before it went to sleep.
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        // Two routes can wait on one gate, so all waiters are woken, not just one.
        opened_.notify_all();
    }
    // A route answer that waits for the gate (on the backend's connection thread).
    static LocalBackend::Handler holding(std::shared_ptr<AssetAnswerGate> gate, std::string body) {
        // The handler owns a share of the gate, which keeps the mutex and condition alive for a
        // connection thread that is still waiting when the test body has ended.
        return [gate = std::move(gate), body = std::move(body)](const RecordedRequest&) {
            std::unique_lock lock(gate->mutex_);
            // A gate that is already open lets the answer through at once. After 20 seconds the
            // body is sent even though the gate is closed, because the result of the wait is not
            // looked at.
            gate->opened_.wait_for(lock, std::chrono::seconds(20), [&gate] { return gate->open_; });
            return BackendAnswer::bytes(body, "font/woff2");
        };
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    // Guarded by mutex_ and never set back to false, so one gate serves one release: requests that
    // come after open() do not wait.
    bool open_ = false;
};

TEST_F(StoryAssetsTest, FirstPassStoresAndRecordsThenTheSameListCompletesWithoutARequest) {
    const auto a = serve("a.woff2", "font a");
    const auto b = serve("b.woff2", "font b", "font/ttf");
    manager().setAssets({a, b});
    ASSERT_TRUE(settled());

    // A pass that downloads tells "process" twice before its end state. Repeated states are
    // reported too, so the lists in these tests count notifications and not just changes of value.
    EXPECT_EQ(states(), (Strings{"process", "process", "complete"}));
    EXPECT_EQ(storedFile("a.woff2"), "font a");
    EXPECT_EQ(storedFile("b.woff2"), "font b");
    // The record maps the file name to the digest as listed. A later setAssets compares against
    // this and does not read the file.
    EXPECT_EQ(StoryAssetsManager::storedAssetRecords(), (Records{{"a.woff2", a.sha1}, {"b.woff2", b.sha1}}));
    EXPECT_EQ(manager().assets().size(), 2u);

    clearStates();
    manager().setAssets({a, b});
    // Read without waiting, so the observer must have been called inside setAssets. With nothing
    // to fetch there is no "process" at all.
    EXPECT_EQ(states(), (Strings{"complete"})) << "told at once";
    EXPECT_EQ(StoryAssetsManagerTestAccess::runningDownloads(manager()), 0u) << "nothing started";
    // Waiting first gives a stray request time to reach the backend; the two hits counted next are
    // then the ones from the first pass.
    settle();
    EXPECT_EQ(assetHits("a.woff2") + assetHits("b.woff2"), 2u);
    const auto messages = log->messages();
    // The log is read after both calls, yet the name is there once: the second call, which had
    // nothing to fetch, did not log it again.
    EXPECT_EQ(countOf(messages, "setAssets(_:): Asset fileName - a.woff2"), 1u);
    EXPECT_EQ(countOf(messages, "setAssets(_:): Asset fileName - b.woff2"), 1u);
}

TEST_F(StoryAssetsTest, LookupGoesByFileNameOnly) {
    const auto a = serve("a.woff2", "font a");
    manager().setAssets({a});
    ASSERT_TRUE(settled());
    ASSERT_TRUE(manager().asset("a.woff2"));
    EXPECT_EQ(manager().asset("a.woff2")->sha1, a.sha1);
    // Neither the asset's key nor another spelling of the name finds it; the comparison of names
    // is case-sensitive.
    EXPECT_FALSE(manager().asset(a.key));
    EXPECT_FALSE(manager().asset("A.woff2"));
}

// One of three downloads fails: the others are stored and recorded, the handler hears failure
// once and never complete; each download is announced with its own request id.
TEST_F(StoryAssetsTest, OneFailedDownloadOfThreeEndsThePassInFailureOnce) {
    const auto a = serve("a.woff2", "font a");
    auto b = serve("b.woff2", "font b");
    // This replaces the good answer that serve set up, while b keeps a valid digest in the list.
    // The pass therefore fails on the 404 and not on verification.
    backend.route("GET", "/assets/b.woff2", BackendAnswer::text("missing", "text/plain", 404));
    const auto c = serve("c.woff2", "font c");
    // The good answers come only after the failure was told.
    auto gate = std::make_shared<AssetAnswerGate>();
    backend.route("GET", "/assets/a.woff2", AssetAnswerGate::holding(gate, "font a"));
    backend.route("GET", "/assets/c.woff2", AssetAnswerGate::holding(gate, "font c"));
    PostRecorder answers({RequestLogNames::AppendResponse});

    ::testing::internal::CaptureStdout();
    manager().setAssets({a, b, c});
    // The outcomes are kept in locals and asserted further down. An ASSERT here would return from
    // the test with standard output still captured and the gate closed.
    const bool failed = waitFor([] { return manager().state() == StoryAssetsState::failure; });
    // Must be read before the gate opens: of three downloads the 404 has ended, which leaves the
    // two held ones.
    const auto stillRunning = StoryAssetsManagerTestAccess::runningDownloads(manager());
    gate->open();
    const bool ended = settled();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "the library writes nothing to standard output";
    ASSERT_TRUE(failed);
    EXPECT_EQ(stillRunning, 2u) << "the failure is told while the others still run";
    ASSERT_TRUE(ended);

    // The two good answers arrive after the failure and add no state of their own: no "complete",
    // and no second "failure".
    EXPECT_EQ(states(), (Strings{"process", "process", "failure"}));
    EXPECT_EQ(StoryAssetsManager::storedAssetRecords(), (Records{{"a.woff2", a.sha1}, {"c.woff2", c.sha1}}));
    EXPECT_FALSE(storedFile("b.woff2"));
    const auto messages = log->messages();
    for (const char* name : {"a.woff2", "b.woff2", "c.woff2"}) {
        // The "Downloaded" line is logged for b as well, although it got a 404. The "File path"
        // line checked next belongs to stored files, so b has none.
        EXPECT_EQ(countOf(messages, std::string("download(_:): Downloaded asset ") + name), 1u) << name;
    }
    EXPECT_EQ(countOf(messages, "download(_:): File path: " + assetsFolder() + "/a.woff2"), 1u);
    EXPECT_EQ(countOf(messages, "download(_:): File path: " + assetsFolder() + "/b.woff2"), 0u);

    // Only the download headers, and a log id that is not the request's own.
    const auto posted = answers.posts();
    // One response post for each download, the failed one included.
    ASSERT_EQ(posted.size(), 3u);
    Strings logIDs;
    for (const auto& post : posted) logIDs.push_back(platform::userInfoValue<std::string>(post.userInfo, "requestID").value_or(""));
    for (const auto& request : backend.requests()) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test that skips requests outside the assets route.
        if (request.path.rfind("/assets/", 0) != 0) continue;
        const auto requestID = request.header("X-Request-id").value_or("");
        // A missing header becomes an empty string, which does not parse as a UUID, so absence
        // fails here too.
        EXPECT_TRUE(platform::UUID::fromString(requestID)) << requestID;
        EXPECT_EQ(std::count(logIDs.begin(), logIDs.end(), requestID), 0);
        for (const char* present : {"User-Agent", "Accept-Language"}) {
            EXPECT_TRUE(request.header(present)) << present;
        }
        for (const char* absent : {"Authorization", "Auth-Session-Id", "X-User-id"}) {
            EXPECT_FALSE(request.header(absent)) << absent;
        }
    }

    // The failed one is tried again by the next pass; the stored ones are not.
    backend.route("GET", "/assets/b.woff2", BackendAnswer::bytes("font b"));
    clearStates();
    manager().setAssets({a, b, c});
    ASSERT_TRUE(settled());
    EXPECT_EQ(states(), (Strings{"process", "process", "complete"}));
    EXPECT_EQ(assetHits("a.woff2"), 1u);
    // One hit for the 404 and one for the retry. The failed download was not recorded, and that is
    // what makes the next pass ask again.
    EXPECT_EQ(assetHits("b.woff2"), 2u);
}

TEST_F(StoryAssetsTest, AnAddressThatIsNoWebAddressIsSkippedWithoutHoldingThePassBack) {
    const auto a = serve("a.woff2", "font a");
    // In order: no scheme at all, a scheme other than http or https, a local file, and an empty
    // address.
    const std::vector<std::string> addresses{"not an address", "ftp://127.0.0.1/x.woff2", "file:///etc/passwd", ""};
    for (const auto& address : addresses) {
        SCOPED_TRACE(address);
        // Each round expects exactly three states and a download of a, so it must not inherit the
        // states or the record of the round before.
        freshManager();
        // No SHA-1 is as short as "00", so if x were fetched after all, verification would turn
        // the pass into a failure.
        manager().setAssets({a, listed("x.woff2", address, "00")});
        ASSERT_TRUE(settled());
        EXPECT_EQ(states(), (Strings{"process", "process", "complete"}));
        EXPECT_EQ(StoryAssetsManager::storedAssetRecords(), (Records{{"a.woff2", a.sha1}}));
        EXPECT_FALSE(storedFile("x.woff2"));
    }
}

TEST_F(StoryAssetsTest, ANameThatIsNotOnePlainFileNameIsLeftOutAndLogged) {
    const auto a = serve("a.woff2", "font a");
    // The length is given for the last name because a plain C string would end at the NUL and
    // become "nul", which is an acceptable file name.
    const Strings names{"../escape.woff2", "sub/x.woff2", "..", "", std::string("nul\0x", 5)};
    std::vector<StoryAsset> list{a};
    // These entries share the good address and digest of a, so the name is the one reason left to
    // drop them. A single hit below shows that none was fetched.
    for (const auto& name : names) list.push_back(listed(name, backend.url("/assets/a.woff2").absoluteString(), a.sha1));

    manager().setAssets(list);
    ASSERT_TRUE(settled());
    EXPECT_EQ(states(), (Strings{"process", "process", "complete"}));
    ASSERT_EQ(manager().assets().size(), 1u);
    EXPECT_EQ(manager().assets()[0].filename, "a.woff2");
    EXPECT_EQ(assetHits("a.woff2"), 1u);
    // One error for each of the five names, the empty one included.
    EXPECT_EQ(log->errorsStartingWith("setAssets(_:): Asset fileName - "), names.size());
    // Looks outside the assets folder, where a name starting with "../" would have put its file.
    EXPECT_FALSE(platform::FileManager::defaultManager().fileExists(NSFileManager::sdkCachePath() + "/escape.woff2"));
}

// Only a body whose SHA-1 is the listed one is kept; digests compare without regard to case.
TEST_F(StoryAssetsTest, OnlyABodyMatchingItsDigestIsKept) {
    auto wrong = serve("wrong.woff2", "tampered");
    // The download of wrong.woff2 itself succeeds, with the body "tampered", but it is listed with
    // the digest of "the real font". The file other.woff2 is served just to obtain that digest and
    // is not in the list.
    wrong.sha1 = serve("other.woff2", "the real font").sha1;
    auto upper = serve("upper.woff2", "font u");
    // Changes the hex letters a to f and leaves the digits, so the value is the same digest in
    // another spelling.
    std::transform(upper.sha1.begin(), upper.sha1.end(), upper.sha1.begin(), ::toupper);

    manager().setAssets({wrong, upper});
    ASSERT_TRUE(settled());
    EXPECT_EQ(states(), (Strings{"process", "process", "failure"}));
    EXPECT_FALSE(storedFile("wrong.woff2"));
    EXPECT_EQ(storedFile("upper.woff2"), "font u");
    // The record keeps the spelling from the list, upper case here, and not the one computed from
    // the body.
    EXPECT_EQ(StoryAssetsManager::storedAssetRecords(), (Records{{"upper.woff2", upper.sha1}}));
    EXPECT_EQ(log->errorsStartingWith("download(_:): Asset wrong.woff2 does not match"), 1u);

    // The upper-case digest verifies: checking keeps it and fetches nothing.
    manager().setAssets({upper});
    // Cleared after setAssets, which tells "complete" by itself. The list was narrowed to upper
    // first, as checking would otherwise fetch wrong.woff2 again.
    clearStates();
    manager().checkingAssets();
    ASSERT_TRUE(settled());
    EXPECT_EQ(states(), (Strings{"complete"}));
    EXPECT_EQ(assetHits("upper.woff2"), 1u);
}

// The body arrives and matches its digest, so the write is the one step that fails. A name enters
// the record only when its file was stored; otherwise the next pass would take the asset as
// present.
TEST_F(StoryAssetsTest, AFileThatCannotBeWrittenFailsThePassAndIsNotRecorded) {
    const auto a = serve("a.woff2", "font a");
    // A folder where the file should go.
    ASSERT_TRUE(platform::FileManager::defaultManager().createDirectory(assetsFolder() + "/a.woff2/inside", true));
    manager().setAssets({a});
    ASSERT_TRUE(settled());
    EXPECT_EQ(states(), (Strings{"process", "process", "failure"}));
    EXPECT_TRUE(StoryAssetsManager::storedAssetRecords().empty());
    EXPECT_EQ(log->errorsStartingWith("download(_:): Can't write file at " + assetsFolder() + "/a.woff2"), 1u);
}

TEST_F(StoryAssetsTest, CheckingRemovesWhatNoLongerMatchesAndFetchesItAgain) {
    const auto kept = serve("kept.woff2", "kept");
    const auto deleted = serve("deleted.woff2", "deleted");
    const auto changed = serve("changed.woff2", "changed");
    manager().setAssets({kept, deleted, changed});
    ASSERT_TRUE(settled());

    // The file goes but its record entry stays, as it does for the file overwritten next. Only a
    // look at the disk can tell that either is wrong.
    platform::FileManager::defaultManager().removeItem(assetsFolder() + "/deleted.woff2");
    writeAssetFile("changed.woff2", "damaged on disk");
    // setAssets alone trusts the record.
    clearStates();
    manager().setAssets({kept, deleted, changed});
    EXPECT_EQ(states(), (Strings{"complete"}));

    clearStates();
    manager().checkingAssets();
    ASSERT_TRUE(settled());
    EXPECT_EQ(states(), (Strings{"process", "process", "complete"}));
    // The intact file keeps its single hit, while the missing and the damaged one are each fetched
    // a second time.
    EXPECT_EQ(assetHits("kept.woff2"), 1u);
    EXPECT_EQ(assetHits("deleted.woff2"), 2u);
    EXPECT_EQ(assetHits("changed.woff2"), 2u);
    EXPECT_EQ(storedFile("deleted.woff2"), "deleted");
    EXPECT_EQ(storedFile("changed.woff2"), "changed");
    EXPECT_EQ(StoryAssetsManager::storedAssetRecords().size(), 3u);
}

TEST_F(StoryAssetsTest, AFileThatCannotBeRemovedIsLoggedAndStillForgotten) {
    const auto changed = serve("changed.woff2", "changed");
    manager().setAssets({changed});
    ASSERT_TRUE(settled());
    writeAssetFile("changed.woff2", "damaged");
    const std::string path = assetsFolder() + "/changed.woff2";
    // The hook answers false for this one path, which makes its removal fail, and true for others.
    // It holds its own copy of the path because it is called after this statement.
    platform::FileManagerTestAccess::setBeforeRemoveHook([path](const std::string& target) { return target != path; });

    manager().checkingAssets();
    // Read straight after the call: checking the files and trying to remove them happen inside
    // checkingAssets, before the downloads end.
    EXPECT_EQ(log->errorsStartingWith("checkingAssets(): Can't remove file at " + path), 1u);
    // Its record entry went all the same, so the pass fetches it again and writes over it.
    ASSERT_TRUE(settled());
    EXPECT_EQ(assetHits("changed.woff2"), 2u);
    EXPECT_EQ(storedFile("changed.woff2"), "changed");
}

TEST_F(StoryAssetsTest, CheckingAnEmptyListCompletesAndCheckingDuringAPassDoesNothing) {
    // No list was set, so there is nothing to verify and "complete" is told inside the call.
    manager().checkingAssets();
    EXPECT_EQ(states(), (Strings{"complete"}));

    // An answer that does not come keeps the pass in "process", so the check below surely falls in
    // the middle of it.
    backend.route("GET", "/assets/slow.woff2", BackendAnswer::hanging());
    manager().setAssets({listed("slow.woff2", backend.url("/assets/slow.woff2").absoluteString(), "00")});
    clearStates();
    manager().checkingAssets();
    EXPECT_TRUE(states().empty());
    EXPECT_EQ(manager().state(), StoryAssetsState::process);
}

// Several parts of the library listen to the shared assets at once (carousels, a story or
// message reader): each hears every change, whoever comes and goes meanwhile.
TEST_F(StoryAssetsTest, EveryObserverHearsEachChangeWhileOthersComeAndGo) {
    Strings first, second;
    const auto one = manager().addStateObserver([&](StoryAssetsState state) { first.push_back(description(state)); });
    const auto two = manager().addStateObserver([&](StoryAssetsState state) { second.push_back(description(state)); });
    EXPECT_NE(one, two);
    // Zero is the token that stands for no observer, which is why the tokens further down start at
    // 0.
    EXPECT_EQ(manager().addStateObserver(nullptr), 0u) << "nothing to call: refused";

    const auto a = serve("a.woff2", "font a");
    manager().setAssets({a});
    ASSERT_TRUE(settled());
    EXPECT_EQ(first, (Strings{"process", "process", "complete"}));
    EXPECT_EQ(second, first);

    manager().removeStateObserver(one);
    manager().removeStateObserver(two);

    // An observer removes one registered after it, and itself, and adds another: the removed
    // one is not called in that round, the added one hears from the next change on.
    Strings remover, victim, late;
    // Declared ahead of the lambdas, which capture them by reference: victimToken is still 0 when
    // the remover is registered and gets its value before the first round.
    StoryAssetsManager::ObserverToken victimToken = 0, removerToken = 0, lateToken = 0;
    removerToken = manager().addStateObserver([&](StoryAssetsState state) {
        remover.push_back(description(state));
        manager().removeStateObserver(victimToken);
        manager().removeStateObserver(removerToken);
        // The lambda still uses its captures after removing itself, so the manager has to keep the
        // function it is calling alive until it returns.
        lateToken = manager().addStateObserver([&](StoryAssetsState next) { late.push_back(description(next)); });
    });
    // Observers are called in the order they were registered, so the remover runs first and this
    // one is gone before its turn.
    victimToken = manager().addStateObserver([&](StoryAssetsState state) { victim.push_back(description(state)); });
    manager().checkingAssets(); // complete at once: the list is stored
    EXPECT_EQ(remover, (Strings{"complete"}));
    EXPECT_TRUE(victim.empty()) << "removed before its turn";
    EXPECT_TRUE(late.empty()) << "added during the round";

    manager().checkingAssets();
    EXPECT_EQ(remover.size(), 1u) << "removed itself";
    EXPECT_EQ(late, (Strings{"complete"}));
    manager().removeStateObserver(lateToken);
    manager().removeStateObserver(lateToken); // twice: nothing
    manager().checkingAssets();
    EXPECT_EQ(late.size(), 1u);
    EXPECT_EQ(states().back(), "complete") << "the fixture's own observer heard every round";
}

// An observer that changes the state while it is told: the others end on the newer state.
TEST_F(StoryAssetsTest, AnObserverChangingTheStateLeavesNobodyOnTheOlderOne) {
    Strings heard;
    // Registered first, so it runs before the listener. It reacts to "process" alone; reacting to
    // "failure" as well would make it call itself without end.
    const auto changer = manager().addStateObserver([](StoryAssetsState state) {
        if (state == StoryAssetsState::process)
            StoryAssetsManagerTestAccess::enterState(manager(), StoryAssetsState::failure);
    });
    const auto listener = manager().addStateObserver([&](StoryAssetsState state) { heard.push_back(description(state)); });
    StoryAssetsManagerTestAccess::enterState(manager(), StoryAssetsState::process);
    // Entering "process" calls the changer, which enters "failure"; that inner round tells the
    // listener "failure". Back in the outer round, the outdated "process" is not delivered, so one
    // entry is heard.
    EXPECT_EQ(heard, (Strings{"failure"}));
    EXPECT_EQ(manager().state(), StoryAssetsState::failure);
    manager().removeStateObserver(changer);
    manager().removeStateObserver(listener);
}

// A pass started while another runs cancels the earlier downloads, which then change nothing.
TEST_F(StoryAssetsTest, APassStartedWhileAnotherRunsSupersedesIt) {
    backend.route("GET", "/assets/slow.woff2", BackendAnswer::hanging());
    const auto slow = listed("slow.woff2", backend.url("/assets/slow.woff2").absoluteString(), "00");
    manager().setAssets({slow});
    // The request has to be on its way before the next pass starts, so that a running download is
    // cancelled.
    ASSERT_TRUE(backend.waitForRequests(1));
    EXPECT_EQ(states(), (Strings{"process", "process"}));

    const auto fast = serve("fast.woff2", "fast");
    clearStates();
    manager().setAssets({fast});
    ASSERT_TRUE(settled()); // the cancelled download included
    // The new pass tells "process", cancels the old download, tells "process" again and completes.
    // The cancelled download adds no "failure", since its pass has been replaced.
    EXPECT_EQ(states(), (Strings{"process", "cancel", "process", "complete"}));
    EXPECT_EQ(StoryAssetsManager::storedAssetRecords(), (Records{{"fast.woff2", fast.sha1}}));

    // Finished downloads are not cancelled again: a later pass starts without "cancel".
    const auto more = serve("more.woff2", "more");
    clearStates();
    // The asset fast is already recorded, so more is the one download of this pass.
    manager().setAssets({fast, more});
    ASSERT_TRUE(settled());
    EXPECT_EQ(states(), (Strings{"process", "process", "complete"}));
}

TEST_F(StoryAssetsTest, CancelMidwayEndsThePassInFailureAndKeepsNothing) {
    const auto quick = serve("quick.woff2", "quick");
    backend.route("GET", "/assets/slow.woff2", BackendAnswer::hanging());
    const auto slow = listed("slow.woff2", backend.url("/assets/slow.woff2").absoluteString(), "00");
    manager().setAssets({quick, slow});
    // Both waits fix the moment of the cancel: quick is recorded, and the request for slow has
    // reached the backend without an answer.
    ASSERT_TRUE(waitFor([] { return StoryAssetsManager::storedAssetRecords().count("quick.woff2") > 0; }));
    ASSERT_TRUE(backend.waitForRequests(2));
    manager().cancel();
    // "cancel" is set inside the call. "failure" follows later, when the cancelled download ends,
    // because no newer pass has taken over.
    EXPECT_EQ(manager().state(), StoryAssetsState::cancel);
    ASSERT_TRUE(waitFor([] { return manager().state() == StoryAssetsState::failure; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(states(), (Strings{"process", "process", "cancel", "failure"}));
    // What had arrived before the cancel stays; the cancelled one left nothing.
    EXPECT_EQ(StoryAssetsManager::storedAssetRecords(), (Records{{"quick.woff2", quick.sha1}}));
    EXPECT_FALSE(storedFile("slow.woff2"));
}

TEST_F(StoryAssetsTest, AnUnreadableRecordCountsAsEmpty) {
    const auto a = serve("a.woff2", "font a");
    // A dictionary under the right key, but with an integer where the digest string belongs.
    platform::UserDefaults::standard().set(platform::PlistValue(platform::PlistValue::Dictionary{
                                               {"a.woff2", platform::PlistValue(std::int64_t{7})}}),
                                           StoryAssetsManager::recordKey);
    EXPECT_TRUE(StoryAssetsManager::storedAssetRecords().empty());
    manager().setAssets({a});
    ASSERT_TRUE(settled());
    // With the record taken as empty, a is fetched although its name was in there, and the fresh
    // record replaces the unusable one.
    EXPECT_EQ(assetHits("a.woff2"), 1u);
    EXPECT_EQ(StoryAssetsManager::storedAssetRecords(), (Records{{"a.woff2", a.sha1}}));
}

// With keys pinned, downloads from the API host are still checked against the pins.
TEST_F(StoryAssetsTest, DownloadsFromTheAPIHostPassThePinCheck) {
    const auto a = serve("a.woff2", "font a");
    Kestrevane::shared().sslPinningHashKeys.setWrappedValue(std::vector<std::string>{"bm90IHRoZSBiYWNrZW5kJ3Mga2V5"});
    manager().setAssets({a});
    ASSERT_TRUE(settled());
    EXPECT_EQ(states(), (Strings{"process", "process", "failure"}));
    // The connection is refused on its key before any HTTP request is sent, so the backend counts
    // no hit.
    EXPECT_EQ(assetHits("a.woff2"), 0u);
    EXPECT_FALSE(storedFile("a.woff2"));

    // Now the pin is that of the backend's own certificate. The same manager picks it up on its
    // next pass, so pins are not fixed at its first use.
    Kestrevane::shared().sslPinningHashKeys.setWrappedValue(std::vector<std::string>{backend.leafSPKISHA256Base64()});
    clearStates();
    manager().setAssets({a});
    ASSERT_TRUE(settled());
    EXPECT_EQ(states(), (Strings{"process", "process", "complete"}));
    EXPECT_EQ(storedFile("a.woff2"), "font a");
}

} // namespace
} // namespace kestrevane::testing
