/*
 * Checks a progress counter that derives a fraction from completed and total units and tells its
 * observers when that fraction changes. Observers run inside the call that changes the count, so
 * results can be compared right after it. Cancellation is a separate, one-way state with a handler
 * of its own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "KestrevaneSDK/platform/foundation/Progress.h"

using namespace kestrevane::platform;

TEST(Progress, ObserversSeeEachChangeOfTheFractionOnce) {
    auto progress = Progress::create();
    std::vector<double> seen;
    auto token = progress->addFractionObserver([&](double f) { seen.push_back(f); });

    EXPECT_EQ(progress->fractionCompleted(), 0) << "no total yet";
    progress->setCompletedUnitCount(5);  // still no total: fraction stays 0, nobody is told
    progress->setTotalUnitCount(20);     // 5/20
    progress->advance(5);                // 10/20
    progress->setCompletedUnitCount(10); // unchanged
    progress->setCompletedUnitCount(30); // clamped to 1
    EXPECT_EQ(seen, (std::vector<double>{0.25, 0.5, 1.0}));
    EXPECT_TRUE(progress->isFinished());

    // After the removal the fraction drops from 1 to 0, a real change, yet nothing more is
    // recorded.
    progress->removeFractionObserver(token);
    progress->setCompletedUnitCount(0);
    EXPECT_EQ(seen.size(), 3u);
}

TEST(Progress, AnObserverMayRemoveAnotherDuringAChange) {
    auto progress = Progress::create(4);
    int second = 0;
    Progress::Token secondToken = 0;
    // Reads secondToken when called, by which time the next line has filled it in. The removed
    // observer comes later in the same round and must be skipped.
    progress->addFractionObserver([&](double) { progress->removeFractionObserver(secondToken); });
    secondToken = progress->addFractionObserver([&](double) { ++second; });
    progress->advance(1);
    EXPECT_EQ(second, 0);
}

TEST(Progress, CancellationIsFinalAndCallsTheHandlerOnce) {
    auto progress = Progress::create(10);
    int handled = 0;
    progress->setCancellationHandler([&] { ++handled; });
    EXPECT_FALSE(progress->isCancelled());
    progress->cancel();
    progress->cancel();
    EXPECT_TRUE(progress->isCancelled());
    EXPECT_EQ(handled, 1);

    int late = 0;
    progress->setCancellationHandler([&] { ++late; });
    EXPECT_EQ(late, 1) << "a handler set after cancellation runs at once";
}

TEST(Progress, ConcurrentAdvancesAddUp) {
    auto progress = Progress::create(4000);
    std::atomic<int> notifications{0};
    progress->addFractionObserver([&](double) { ++notifications; });
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) progress->advance(1);
        });
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(progress->completedUnitCount(), 4000);
    EXPECT_DOUBLE_EQ(progress->fractionCompleted(), 1.0);
    // Each of the 4 * 1000 steps moves the fraction by 1/4000, so each must be reported once, with
    // none merged when threads meet.
    EXPECT_EQ(notifications.load(), 4000);
}
