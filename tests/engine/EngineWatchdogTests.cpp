// The watchdog's count of unanswered scripts, on the engine's own main loop (real time).
#include <gtest/gtest.h>

#include "KestrevaneSDK/platform/web/webkitgtk/WebKitWatchdog.h"
#include "tests/engine/EngineTestSupport.h"

namespace kestrevane::testing {
namespace {

class EngineWatchdogTest : public EngineTest {};

// A script sent before the page's content process ended answers late (with an error) after a
// new script was sent: that answer must not count as the new script's, or a new script that
// never answers would go unwatched.
TEST_F(EngineWatchdogTest, AnAnswerFromBeforeAResetDoesNotCountForALaterScript) {
    int stuck = 0;
    platform::WebKitWatchdog watchdog(0.4, {nullptr, nullptr, [&] { ++stuck; }});
    const auto before = watchdog.scriptSent();
    watchdog.reset();
    watchdog.scriptSent();
    watchdog.scriptAnswered(before);
    EXPECT_TRUE(waitForEngine([&] { return stuck > 0; }, 5)) << "the unanswered script was not watched";
    EXPECT_EQ(stuck, 1);
}

} // namespace
} // namespace kestrevane::testing
