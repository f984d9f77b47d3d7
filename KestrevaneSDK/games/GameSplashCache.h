#pragma once
// The splash image and splash animation of each game, kept on disk per game instance so that
// the next start of the game shows them without waiting:
//
//   <caches>/Kestrevane/Games/gamesSplashes/splash_<game id>                (bytes as fetched)
//   <caches>/Kestrevane/Games/gamesAnimations/animation_<game id>.lottie    (bytes as fetched)
//
// A game id that would not make one plain file name is replaced by its MD5 text.
//
// Splash image (`loadSplashImage`): a file on disk is delivered at once; when it no longer
// matches the game's `splashScreen` (byte count and SHA-1, each checked only when the game
// states it) it is fetched again for the next start, or deleted when the splash has no
// address. Without a file the image is fetched, delivered and kept. Nothing found — no file
// and no address, a failed fetch, a folder that cannot be made, a game released before the
// work ran — is delivered as no image.
//
// Splash animation (`loadLottieAnimation`): kept and delivered only when it matches the
// game's `lottieAnimation` size and SHA-1 (both always stated); a file that does not match is
// removed and fetched again; a fetched animation that does not match is neither delivered
// nor kept.
//
// What callers may rely on:
// - The completion runs exactly once, always asynchronously on the main queue.
// - Fetches are plain GETs of http(s) addresses on the network client's session with a
//   15 s idle time-out; any answer outside 200 … 299 is a failed fetch.
// - Files are written atomically; loads of the same file never overlap (a second load waits
//   and then finds the first one's file).
// - Splash loads take turns on four serial "splashImage" queues, the background animation
//   loads on four "splashLottie" queues: at most four threads each, however many games.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/models/Game.h"
#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/media/Image.h"

namespace kestrevane {

class GameSplashCache {
public:
    using ImageCompletion = std::function<void(platform::Image::Pointer)>;
    using DataCompletion = std::function<void(std::optional<Data>)>;

    static constexpr const char* splashFolderName = "gamesSplashes";
    static constexpr const char* animationFolderName = "gamesAnimations";
    /// Idle time-out of a fetch, seconds.
    static constexpr double readTimeout = 15;

    /// Loads the splash image on a "splashImage" queue, holding `game` weakly; returns at once.
    /// The load reads the game as it is now: the caller may change it meanwhile.
    static void loadSplashImage(const std::shared_ptr<Game>& game, ImageCompletion complete);
    /// Loads the splash animation on the calling thread (blocking; keep it off the main queue).
    static void loadLottieAnimation(const std::shared_ptr<Game>& game, DataCompletion complete);
    /// `loadLottieAnimation` on a "splashLottie" queue, holding `game` weakly, of the game as it
    /// is now; returns at once.
    /// What the reader and the preloading use once the animation module is connected.
    static void loadLottieAnimationInBackground(const std::shared_ptr<Game>& game, DataCompletion complete);

    /// True when the game states no splash, no size or no SHA-1, or `data` has that size and
    /// its lower-case hexadecimal SHA-1 equals the stated one exactly.
    static bool isValidSplashData(const Game& game, const Data& data);
    /// True when the game states an animation and `data` has its size and SHA-1.
    static bool isValidAnimationData(const Game& game, const Data& data);

    static std::string splashFilePath(const Game& game);
    static std::string animationFilePath(const Game& game);

private:
    friend struct GameSplashCacheTestAccess;
    /// While held, queued loads wait before they start (a test can release a game first).
    static void setQueuesHeld(bool held);
    /// Returns once the work queued on every splash queue before the call has run.
    static void waitForQueues();
    /// Idle time-out of fetches; nothing restores `readTimeout`.
    static void setReadTimeout(std::optional<double> seconds);
};

} // namespace kestrevane
