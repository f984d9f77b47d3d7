// A jump of the device's date under the virtual clock: dates move, uptime and timed work do not.
#include <gtest/gtest.h>

#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"

using namespace kestrevane::platform;

TEST(VirtualClock, ADateJumpMovesNowButNeitherUptimeNorDueWork) {
    auto& clock = Clock::shared();
    auto& main = MainQueue::shared();
    bool ran = false;
    main.asyncAfter(10, [&] { ran = true; });
    const double date = clock.now();
    const double uptime = clock.uptime();

    for (double jump : {-3600.0, 7200.0}) {
        SCOPED_TRACE(jump);
        const double before = clock.now();
        clock.jumpVirtualDate(jump);
        EXPECT_DOUBLE_EQ(clock.now() - before, jump);
        EXPECT_DOUBLE_EQ(clock.uptime(), uptime);
    }
    main.advance(9.5);
    EXPECT_FALSE(ran) << "work stays due at its uptime";
    main.advance(0.5);
    EXPECT_TRUE(ran);
    EXPECT_DOUBLE_EQ(clock.now() - date, 3600 + 10);
}
