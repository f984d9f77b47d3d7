#include "testing/gtest/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"

namespace kestrevane::testing {

namespace {
class ResetBetweenTests : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { resetTestEnvironment(); }
};
} // namespace

void installTestEnvironment() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    platform::Clock::shared().useVirtualTime(kTestStartDate);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBetweenTests);
}

void resetTestEnvironment() {
    platform::MainQueue::shared().discardPending();
    platform::Clock::shared().useVirtualTime(kTestStartDate);
}

} // namespace kestrevane::testing
