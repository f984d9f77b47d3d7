#pragma once
// The layer a cover cell adds to show a story's video cover: it plays a local video file
// without sound, frame by frame, in a loop, until stopped. Playback stops when the
// application goes to the background and starts again from the beginning when it comes back.
//
// Set up on creation: aspect-fill video gravity, the main screen's scale, and observers of
// the application's background and foreground notifications (removed on release, which
// also stops playback). A layer made with `std::make_shared` instead of `create()` observes
// from its first `play`, so it too stops in the background. Main thread only.
#include <memory>
#include <optional>

#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"
#include "KestrevaneSDK/platform/ui/SampleBufferDisplayLayer.h"

namespace kestrevane {

class KSVVideoPlayer;

class KSVVideoPlayerLayer : public platform::SampleBufferDisplayLayer {
public:
    static std::shared_ptr<KSVVideoPlayerLayer> create();
    KSVVideoPlayerLayer();
    ~KSVVideoPlayerLayer() override;

    /// Stops what plays and plays `url` (a local file) from its beginning with a new player.
    void play(const platform::URL& url);
    /// Stops the player and removes the picture at once.
    void stop();
    /// Plays the last URL given to `play` again from its beginning; nothing before any play.
    void restart();

private:
    friend class KSVVideoPlayer;
    void setUpObservers();
    void appDidEnterBackground();
    void appWillEnterForeground();
    /// A frame of the player whose token it was; shown only when that player is the current
    /// one and the layer is ready for more data.
    void receiveFrame(const platform::VideoFrame& frame, const platform::UUID& token);
    /// The end of a pass of the player whose token it was: the picture goes when that player
    /// is the current one.
    void receivePassEnd(const platform::UUID& token);
    bool isCurrentPlayer(const platform::UUID& token) const;

    std::shared_ptr<KSVVideoPlayer> player;
    std::optional<platform::URL> currentURL;
    bool isPausedBySystem = false;
    bool observersAdded = false;
};

} // namespace kestrevane
