#pragma once
// The decoder behind a cover video layer: one per play. It reads the video's frames one after
// another (decoded pictures, where the build decodes video) and hands each to its layer on the
// main queue, paced at the video's frame rate (30 frames per second when the file does not
// tell), and loops until stopped. Nothing of it runs on the main thread but the hand-over.
//
// Pacing: every player schedules its next frame on the one clock, one frame interval after
// the frame before was due, to run on one decoding queue shared by all players; so any number
// of covers plays on one thread that no cover holds between frames, and nothing sleeps.
//
// Tokens: every frame and every picture removal carries the token the player had when it was
// sent. A layer takes only those of its current player's token, so a stopped or replaced
// player's frames still on their way are dropped.
//
// Hand-over: at most one frame of a player is on its way to the main queue, and a cover holds
// two pictures at most (the one shown and the next). While a frame still waits for the main
// queue, the pump reads no further frame at its next turns (the film waits with the main
// thread rather than pile pictures up behind it) and goes on once the main queue took it.
//
// Stopping: `stop` (any thread) makes the pump end at its next frame, at the latest one frame
// interval later. The pump holds the player until it ends; a pump whose player went away
// before it began does nothing.
//
// Failures are not reported: a file that cannot be read, or has no video track, ends the pump
// at once and the layer shows nothing of it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"
#include "KestrevaneSDK/platform/media/VideoFrameSource.h"

namespace kestrevane {

class KSVVideoPlayerLayer;

class KSVVideoPlayer : public std::enable_shared_from_this<KSVVideoPlayer> {
public:
    /// The decoding queue every player runs on: serial, "KSVVideoPlayer.ReaderQueue".
    static platform::DispatchQueue& videoReaderQueue();
    /// Frames per second and frame interval (whole microseconds, truncated) for a track's
    /// nominal frame rate: 30 frames per second when it is 0 or less.
    static double frameRate(double nominalFrameRate);
    static std::uint32_t frameIntervalMicroseconds(double nominalFrameRate);

    static std::shared_ptr<KSVVideoPlayer> make();
    KSVVideoPlayer();
    /// Stops the pump (it ends at its next frame).
    ~KSVVideoPlayer();
    KSVVideoPlayer(const KSVVideoPlayer&) = delete;
    KSVVideoPlayer& operator=(const KSVVideoPlayer&) = delete;

    /// Starts pumping the frames of the local video `url` into `layer` (held weakly).
    void start(const platform::URL& url, const std::shared_ptr<KSVVideoPlayerLayer>& layer);
    /// Any thread.
    void stop();
    /// Changes on every start and stop. Any thread.
    platform::UUID currentToken() const;

private:
    struct Pass;
    struct Handoff;
    static void pumpFrames(const std::shared_ptr<KSVVideoPlayer>& player, const platform::URL& url,
                           const std::weak_ptr<KSVVideoPlayerLayer>& layer, double due);
    static void pumpNextFrame(const std::shared_ptr<KSVVideoPlayer>& player, const std::shared_ptr<Pass>& pass);
    static void finishPass(const std::shared_ptr<KSVVideoPlayer>& player, const std::shared_ptr<Pass>& pass);
    void renewToken();
    /// Sends `frame` on its way to `layer` on the main queue (see Hand-over).
    void handOver(platform::VideoFrame frame, const std::weak_ptr<KSVVideoPlayerLayer>& layer);
    /// Whether a frame handed over still waits for the main queue.
    bool handOverWaiting() const;

    std::atomic<bool> stopReading_{false};
    mutable std::mutex lock_;
    platform::UUID currentToken_;
    std::shared_ptr<Handoff> handoff_;
};

} // namespace kestrevane
