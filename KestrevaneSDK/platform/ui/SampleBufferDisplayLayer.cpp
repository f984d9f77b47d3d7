/*
 * Swaps the displayed frame on each enqueue or flush and logs the event in a bounded history,
 * where frames keep only their timing.
 */
#include "KestrevaneSDK/platform/ui/SampleBufferDisplayLayer.h"

namespace kestrevane::platform {

void SampleBufferDisplayLayer::enqueue(const VideoFrame& frame) {
    displayed_ = frame;
    ++enqueuedCount_;
    record({Entry::Kind::frame, frame.timingOnly()});
}

void SampleBufferDisplayLayer::flushAndRemoveImage() {
    displayed_.reset();
    ++flushCount_;
    record({Entry::Kind::flush, std::nullopt});
}

void SampleBufferDisplayLayer::record(Entry entry) {
    // Dropping the oldest entry before adding keeps the history from exceeding historyLimit.
    if (history_.size() == historyLimit) history_.pop_front();
    history_.push_back(std::move(entry));
}

std::shared_ptr<SampleBufferDisplayLayer> SampleBufferDisplayLayer::create() {
    return std::make_shared<SampleBufferDisplayLayer>();
}

} // namespace kestrevane::platform
