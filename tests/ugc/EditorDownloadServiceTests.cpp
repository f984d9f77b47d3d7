// The editor download service: bytes into memory with progress, failures, and cancelling.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/ugc/EditorDownloadService.h"
#include "testing/TestCertificates.h"
#include "tests/ugc/UGCTestSupport.h"

namespace kestrevane::testing {
namespace {

// Collects what one download reported. Results are a list so that a second completion shows up as
// a second element, and `onMain` starts true and can only fall to false, so a single callback off
// the main thread is remembered.
struct DownloadProbe {
    std::shared_ptr<EditorDownloadTask> task;
    std::vector<double> progress;
    std::vector<Result<Data, EditorError>> results;
    bool onMain = true;
};

class EditorDownloadServiceTest : public UGCTest {
protected:
    // The caller has to hold the returned probe for as long as it wants callbacks recorded: once
    // it is gone, the handlers find nothing to lock and return.
    std::shared_ptr<DownloadProbe> download(const std::string& path) {
        auto probe = std::make_shared<DownloadProbe>();
        auto task = EditorDownloadService::shared().download(platform::URLRequest(backend.url(path)));
        // The probe keeps the task, so the task's handlers reach the probe weakly.
        std::weak_ptr<DownloadProbe> weakProbe = probe;
        // A strong capture would close a circle, probe to task to handler to probe, and none of
        // them would be freed.
        task->progressHandler = [weakProbe](double fraction) {
            auto probe = weakProbe.lock();
            if (!probe) return;
            probe->onMain = probe->onMain && platform::MainQueue::isMainThread();
            probe->progress.push_back(fraction);
        };
        task->completionHandler = [weakProbe](Result<Data, EditorError> result) {
            auto probe = weakProbe.lock();
            if (!probe) return;
            probe->onMain = probe->onMain && platform::MainQueue::isMainThread();
            probe->results.push_back(std::move(result));
        };
        // Resuming comes after both handlers are set, so no progress or completion can arrive
        // before there is something to receive it.
        task->task->resume();
        probe->task = task;
        return probe;
    }
    void settle(const std::shared_ptr<DownloadProbe>& probe) {
        ASSERT_TRUE(waitFor([&] { return !probe->results.empty(); }));
        // The first result has arrived; the queue is run a little longer so that a wrongly
        // repeated completion has time to show before the count is checked.
        platform::MainQueue::shared().runFor(0.05);
        EXPECT_EQ(probe->results.size(), 1u);
        EXPECT_TRUE(probe->onMain);
    }
};

// The service's session lives for the process; trust anchors the host sets later still apply
// to the downloads that follow.
TEST_F(EditorDownloadServiceTest, ACAChangeAppliesToLaterDownloads) {
    // mkdtemp writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char folder[] = "/tmp/kestrevane-unrelated-ca-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const auto unrelated = TestCertificates::generate(folder, TestCertificates::KeyType::rsa,
                                                      TestCertificates::LeafKind::caSigned,
                                                      TestCertificates::Authority::unrelated);
    backend.route("GET", "/editor.zip", BackendAnswer::bytes("bundle"));
    const auto succeeds = [&] {
        auto probe = download("/editor.zip");
        settle(probe);
        // The emptiness check is needed although settle() asserts it: a failed ASSERT leaves
        // settle() but not this lambda, and results[0] would then read past the end.
        return !probe->results.empty() && probe->results[0].isSuccess();
    };
    EXPECT_TRUE(succeeds());
    const auto served = backend.requestCount();

    NetworkService::shared().setCABundlePath(unrelated.caBundlePath());
    EXPECT_FALSE(succeeds()) << "a CA that vouches for no such server refuses it";
    // An unchanged count shows that the refusal came during the TLS handshake, before any request
    // reached the backend.
    EXPECT_EQ(backend.requestCount(), served);

    NetworkService::shared().setCABundlePath(backend.caBundlePath());
    // Going back to the right CA proves that the refusal was not remembered for this server.
    EXPECT_TRUE(succeeds());
    std::filesystem::remove_all(folder);
}

TEST_F(EditorDownloadServiceTest, AnswersAndTheirProgress) {
    // The body is large enough to arrive in several pieces, which the "stated length" case needs
    // in order to see fractions before the end.
    const std::string body(300000, 'z');
    struct Case {
        const char* name;
        BackendAnswer answer;
        bool succeeds;
        bool fractionsBeforeTheEnd;
        bool endsWithOne;
    };
    // Without a stated length there is no total to divide by, so a chunked answer reports just the
    // closing 1.0. Failed answers report no progress at all, even when they have a body.
    const std::vector<Case> cases = {
        {"stated length", BackendAnswer::bytes(body), true, true, true},
        {"no stated length", BackendAnswer::bytes(body).withChunks(), true, false, true},
        {"404 with a body", BackendAnswer::text(body, "text/plain", 404), false, false, false},
        {"500 without a body", BackendAnswer::empty(500), false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.route("GET", "/editor.zip", c.answer);
        auto probe = download("/editor.zip");
        settle(probe);
        ASSERT_EQ(probe->results.size(), 1u);
        const auto& result = probe->results[0];
        ASSERT_EQ(result.isSuccess(), c.succeeds);
        if (c.succeeds) {
            EXPECT_EQ(result.value(), dataFromString(body));
        } else {
            EXPECT_EQ(result.error().kind, EditorError::Kind::downloadError);
            EXPECT_TRUE(probe->task->buffer.empty()) << "the body of an answer that is not delivered is not kept";
        }
        // The closing 1.0 is taken off and the rest judged separately: {0.4, 1.0} leaves {0.4}, so
        // there were fractions before the end, while {1.0} leaves nothing.
        std::vector<double> before = probe->progress;
        if (c.endsWithOne) {
            ASSERT_FALSE(before.empty());
            EXPECT_EQ(before.back(), 1.0);
            before.pop_back();
        } else {
            EXPECT_TRUE(std::find(before.begin(), before.end(), 1.0) == before.end());
        }
        EXPECT_EQ(!before.empty(), c.fractionsBeforeTheEnd);
        for (double fraction : before) {
            EXPECT_GT(fraction, 0.0);
            // 1.0 is allowed here too, since the last piece of data may itself complete the body
            // before the closing report: {0.4, 1.0, 1.0} passes.
            EXPECT_LE(fraction, 1.0);
        }
        EXPECT_TRUE(std::is_sorted(before.begin(), before.end()));
        EXPECT_TRUE(EditorDownloadService::shared().downloadTasks().empty());
    }
}

TEST_F(EditorDownloadServiceTest, TwoDownloadsKeepTheirOwnBytes) {
    // The delay on the first answer keeps both downloads open together; different letters and
    // lengths make any mixing of their bytes visible.
    backend.route("GET", "/a.zip", BackendAnswer::bytes(std::string(100000, 'a')).withDelay(0.05));
    backend.route("GET", "/b.zip", BackendAnswer::bytes(std::string(70000, 'b')));
    auto a = download("/a.zip");
    auto b = download("/b.zip");
    settle(a);
    settle(b);
    ASSERT_TRUE(a->results[0].isSuccess());
    ASSERT_TRUE(b->results[0].isSuccess());
    EXPECT_EQ(a->results[0].value(), dataFromString(std::string(100000, 'a')));
    EXPECT_EQ(b->results[0].value(), dataFromString(std::string(70000, 'b')));
}

TEST_F(EditorDownloadServiceTest, CancelEndsEachRunningDownloadOnceAsAFailure) {
    EditorDownloadService::cancel(); // nothing runs: nothing happens
    backend.route("GET", "/slow.zip", BackendAnswer::hanging());
    auto first = download("/slow.zip");
    auto second = download("/slow.zip");
    // Cancelling waits until both requests have reached the backend, so it meets two downloads
    // that are really running.
    ASSERT_TRUE(backend.waitForRequests(2));
    EditorDownloadService::cancel();
    settle(first);
    settle(second);
    for (const auto& probe : {first, second}) {
        ASSERT_TRUE(probe->results[0].isFailure());
        // Cancelling is reported as a transport failure, unlike an answer with an error status,
        // which gives `downloadError`.
        EXPECT_EQ(probe->results[0].error().kind, EditorError::Kind::transport);
        EXPECT_TRUE(probe->progress.empty());
    }
    EXPECT_TRUE(EditorDownloadService::shared().downloadTasks().empty());
}

} // namespace
} // namespace kestrevane::testing
