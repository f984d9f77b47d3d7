/*
 * Forwards to the splash cache's static controls; holding and releasing set one flag, so a test
 * that holds the queues must release them before waiting.
 */
#include "testing/games/GameSplashCacheTestAccess.h"

#include "KestrevaneSDK/games/GameSplashCache.h"

namespace kestrevane {

void GameSplashCacheTestAccess::holdQueues() { GameSplashCache::setQueuesHeld(true); }
void GameSplashCacheTestAccess::releaseQueues() { GameSplashCache::setQueuesHeld(false); }
void GameSplashCacheTestAccess::waitForQueues() { GameSplashCache::waitForQueues(); }
void GameSplashCacheTestAccess::setReadTimeout(std::optional<double> seconds) { GameSplashCache::setReadTimeout(seconds); }

} // namespace kestrevane
