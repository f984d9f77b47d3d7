/*
 * Passes both durations on to the server's own setTimes unchanged, so a test can set them through
 * this struct.
 */
#include "testing/platform/net/LoopbackMediaServerTestAccess.h"

#include "KestrevaneSDK/platform/net/LoopbackMediaServer.h"

namespace kestrevane::platform {

void LoopbackMediaServerTestAccess::setTimes(LoopbackMediaServer& server, std::chrono::milliseconds headDeadline,
                                             std::chrono::milliseconds idleTime) {
    server.setTimes(headDeadline, idleTime);
}

} // namespace kestrevane::platform
