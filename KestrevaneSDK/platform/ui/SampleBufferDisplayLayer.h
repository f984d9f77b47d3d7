#pragma once
// A layer that shows decoded video frames handed to it one at a time, as a cover video
// decoder feeds it. It keeps the frame it shows (with its picture, which the renderer draws
// scaled by the layer's video gravity) and a short record of what it was given, so tests and
// benchmarks can see what a user would.
//
// Contract:
// - `enqueue` shows the frame at once (it replaces the one shown); callers check
//   `isReadyForMoreMediaData` first and drop frames while it is false, as on the platform
//   (the layer itself still takes a frame that is enqueued anyway).
// - `flushAndRemoveImage` drops the frame shown; the layer shows nothing until the next
//   `enqueue`.
// Main thread only.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "KestrevaneSDK/platform/media/VideoFrame.h"
#include "KestrevaneSDK/platform/ui/Layer.h"

namespace kestrevane::platform {

enum class LayerVideoGravity {
    /// Stretched to fill the bounds.
    resize,
    /// Scaled to fit inside the bounds, keeping its aspect ratio.
    resizeAspect,
    /// Scaled to cover the bounds, keeping its aspect ratio (cropped).
    resizeAspectFill,
};

class SampleBufferDisplayLayer : public Layer {
public:
    /// One thing the layer was told, oldest first.
    struct Entry {
        enum class Kind { frame, flush };
        Kind kind = Kind::frame;
        /// The frame enqueued (for `frame` entries), timing only: the record keeps no picture.
        std::optional<VideoFrame> frame;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    /// How many entries `history()` keeps (the oldest are dropped first).
    static constexpr std::size_t historyLimit = 256;

    static std::shared_ptr<SampleBufferDisplayLayer> create();
    SampleBufferDisplayLayer() = default;

    void enqueue(const VideoFrame& frame);
    void flushAndRemoveImage();

    /// True by default; a host (or a test) may say the layer has enough data for now.
    bool isReadyForMoreMediaData() const { return readyForMoreMediaData_; }
    void setReadyForMoreMediaData(bool ready) { readyForMoreMediaData_ = ready; }

    LayerVideoGravity videoGravity() const { return videoGravity_; }
    void setVideoGravity(LayerVideoGravity gravity) { videoGravity_ = gravity; }
    /// Pixels per point of the layer's contents; 1 by default.
    double contentsScale() const { return contentsScale_; }
    void setContentsScale(double scale) { contentsScale_ = scale; }

    /// The frame the layer shows (with its picture, where the build decodes video), or nothing.
    const std::optional<VideoFrame>& displayedFrame() const { return displayed_; }
    /// Frames enqueued and flushes since the layer was made (never reset).
    std::uint64_t enqueuedCount() const { return enqueuedCount_; }
    std::uint64_t flushCount() const { return flushCount_; }
    /// The last `historyLimit` frames and flushes, oldest first.
    const std::deque<Entry>& history() const { return history_; }

private:
    void record(Entry entry);

    bool readyForMoreMediaData_ = true;
    LayerVideoGravity videoGravity_ = LayerVideoGravity::resizeAspect;
    double contentsScale_ = 1;
    std::optional<VideoFrame> displayed_;
    std::uint64_t enqueuedCount_ = 0;
    std::uint64_t flushCount_ = 0;
    std::deque<Entry> history_;
};

} // namespace kestrevane::platform
