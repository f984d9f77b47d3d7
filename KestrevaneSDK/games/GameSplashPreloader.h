#pragma once
// What the game manager's preload asks for each announced game: to cache its splash image and,
// when the animation module is connected, its splash animation, ahead of time. Implemented
// with the splash cache and registered at start-up (GamesInstall.cpp).
//
// Not registered: nothing is cached ahead (said once); the games themselves are still queued.
#include <memory>

#include "KestrevaneSDK/models/Game.h"

namespace kestrevane {

class GameSplashPreloader {
public:
    virtual ~GameSplashPreloader() = default;
    /// Starts caching the splash files of `game`; returns at once, reports nothing. Any thread.
    virtual void preloadSplash(const std::shared_ptr<Game>& game) = 0;

    static std::shared_ptr<GameSplashPreloader> fallback();
};

} // namespace kestrevane
