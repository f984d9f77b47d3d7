// The count of work in flight off the main queue, and the test driver that waits for it to end.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/DispatchGroup.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/dispatch/WorkInFlight.h"
#include "KestrevaneSDK/platform/net/URLSession.h"
#include "testing/LocalBackend.h"
#include "testing/platform/dispatch/QueueDriver.h"

namespace kestrevane::platform {
namespace {

using testing::BackendAnswer;
using testing::LocalBackend;

// What a case's work shares with the test: a gate the work waits behind, opened only once the
// test pumps the main queue, and the steps the work took, in order (any thread).
struct InFlightProbe {
    DispatchSemaphore gate;
    std::function<void()> openGate = [this] { gate.signal(); };
    std::mutex mutex;
    std::vector<std::string> steps;

    void step(const std::string& name) {
        std::lock_guard lock(mutex);
        steps.push_back(name);
    }
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return steps;
    }
};

std::shared_ptr<DispatchQueue> mainQueueHandle() {
    return std::shared_ptr<DispatchQueue>(std::shared_ptr<void>(), &MainQueue::shared());
}

class WorkInFlightTest : public ::testing::Test {
protected:
    void expectSettled() {
        const auto outcome = QueueDriver::settle();
        EXPECT_TRUE(outcome.settled) << outcome.describe();
        EXPECT_EQ(WorkInFlight::count(), 0);
    }

    LocalBackend backend;
};

// Each case starts work that cannot end before the main queue runs again: the count holds it
// while it is pending, the wait runs the main queue (which lets it go) and returns only after
// the last step, including the report handed to the main queue, ran.
TEST_F(WorkInFlightTest, WorkCountsUntilItsLastStepAndTheWaitOutlastsIt) {
    auto serial = DispatchQueue::create("inflight.chain");
    auto session = URLSession::make(backend.sessionConfiguration());
    auto mainReporting = URLSession::make(backend.sessionConfiguration(), nullptr, mainQueueHandle());
    backend.route("GET", "/inflight/answer", BackendAnswer::text("answer"));
    backend.route("GET", "/inflight/file", BackendAnswer::bytes("file bytes"));
    backend.route("GET", "/inflight/hang", BackendAnswer::hanging());

    struct Case {
        const char* name;
        std::function<void(const std::shared_ptr<InFlightProbe>&)> start;
        std::vector<std::string> steps;
    };
    const std::vector<Case> cases = {
        {"a global-queue item",
         [](const std::shared_ptr<InFlightProbe>& probe) {
             DispatchQueue::global().async([probe] {
                 probe->gate.wait();
                 probe->step("ran");
             });
         },
         {"ran"}},
        {"a serial chain, each item queuing the next, the last reporting to main",
         [&serial](const std::shared_ptr<InFlightProbe>& probe) {
             serial->async([probe, queue = serial] {
                 probe->gate.wait();
                 probe->step("first");
                 queue->async([probe, queue] {
                     probe->step("second");
                     queue->async([probe] {
                         probe->step("third");
                         MainQueue::shared().async([probe] { probe->step("reported"); });
                     });
                 });
             });
         },
         {"first", "second", "third", "reported"}},
        {"a request whose answer is held, reported on its delegate queue",
         [&](const std::shared_ptr<InFlightProbe>& probe) {
             backend.holdAnswers();
             probe->openGate = [this] { backend.releaseAnswers(); };
             session->dataTask(backend.url("/inflight/answer"), [probe](std::optional<Data> data, auto, auto) {
                 probe->step(data ? stringFromData(*data) : "no data");
             })->resume();
         },
         {"answer"}},
        {"a download whose answer is held, reported on the main queue",
         [&](const std::shared_ptr<InFlightProbe>& probe) {
             backend.holdAnswers();
             probe->openGate = [this] { backend.releaseAnswers(); };
             mainReporting->downloadTask(backend.url("/inflight/file"), [probe](std::optional<URL> file, auto, auto) {
                 probe->step(file ? "downloaded" : "no file");
             })->resume();
         },
         {"downloaded"}},
        {"a request that never gets an answer, cancelled",
         [&](const std::shared_ptr<InFlightProbe>& probe) {
             auto task = session->dataTask(backend.url("/inflight/hang"), [probe](auto, auto, std::optional<URLError> error) {
                 probe->step(error && error->code == URLError::Code::cancelled ? "cancelled" : "not cancelled");
             });
             probe->openGate = [task] { task->cancel(); };
             task->resume();
         },
         {"cancelled"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectSettled();
        auto probe = std::make_shared<InFlightProbe>();
        c.start(probe);
        EXPECT_GT(WorkInFlight::count(), 0) << "pending work is in flight";
        MainQueue::shared().async([probe] { probe->openGate(); });

        expectSettled();
        EXPECT_EQ(probe->taken(), c.steps) << "the wait returned before the last step";
        EXPECT_EQ(MainQueue::shared().pendingCount(), 0u);
        backend.releaseAnswers();
    }
}

// Work put off on the clock is not in flight before its time: the wait neither moves the clock
// nor waits for it, and counts it once it falls due.
TEST_F(WorkInFlightTest, DelayedWorkCountsFromItsDueTime) {
    auto queue = DispatchQueue::create("inflight.delayed");
    std::atomic<bool> ran{false};
    queue->asyncAfter(5, [&ran] { ran = true; });
    EXPECT_EQ(WorkInFlight::count(), 0);
    expectSettled();
    EXPECT_FALSE(ran);

    MainQueue::shared().advance(5);
    expectSettled();
    EXPECT_TRUE(ran);
}

// A task cancelled before it was ever resumed was never in flight; its report is ordinary
// queued work.
TEST_F(WorkInFlightTest, ATaskCancelledBeforeResumeIsNeverInFlight) {
    auto session = URLSession::make(backend.sessionConfiguration(), nullptr, mainQueueHandle());
    std::vector<std::string> reports;
    auto task = session->dataTask(backend.url("/inflight/never"), [&](auto, auto, std::optional<URLError> error) {
        reports.push_back(error && error->code == URLError::Code::cancelled ? "cancelled" : "not cancelled");
    });
    task->cancel();
    task->resume();
    EXPECT_EQ(WorkInFlight::count(), 0);
    expectSettled();
    EXPECT_EQ(reports, std::vector<std::string>{"cancelled"});
    EXPECT_EQ(backend.requestCount(), 0u);
}

// Work that never ends makes the wait give up after its limit, naming what is still under way,
// instead of hanging the test.
TEST_F(WorkInFlightTest, TheWaitGivesUpOnWorkThatNeverEnds) {
    backend.route("GET", "/inflight/hang", BackendAnswer::hanging());
    auto session = URLSession::make(backend.sessionConfiguration());
    auto task = session->dataTask(backend.url("/inflight/hang"), [](auto, auto, auto) {});
    task->resume();

    const auto outcome = QueueDriver::settle(0.2);
    EXPECT_FALSE(outcome.settled);
    EXPECT_EQ(outcome.inFlight, 1);
    EXPECT_NE(outcome.describe().find("1 in flight"), std::string::npos) << outcome.describe();

    task->cancel();
    expectSettled();
}

} // namespace
} // namespace kestrevane::platform
