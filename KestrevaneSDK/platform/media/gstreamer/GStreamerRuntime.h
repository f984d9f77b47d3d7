#pragma once
// What every GStreamer pipeline of the library shares: GStreamer started once per process,
// and the streaming threads of its pipelines. Internal to the GStreamer video backend.
#include <gst/gst.h>

#include <string>

namespace kestrevane::platform::gstreamer {

/// Starts GStreamer on first use, once per process, from any thread; false (and the reason in
/// `why`) when it cannot start. Later calls give the first call's answer.
bool start(std::string* why);

/// Gives every streaming thread of `pipeline` a thread of its own that ends when its task is
/// joined (the pipeline going to the null state), so that no thread of a pipeline outlives
/// it; and keeps on the pipeline's bus only errors, the ends of asynchronous state changes and
/// the application's own messages, so that nothing piles up on a bus read only for those.
/// Call before the pipeline leaves the null state.
void manageThreadsAndBus(GstElement* pipeline);

} // namespace kestrevane::platform::gstreamer
