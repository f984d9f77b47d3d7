// The video-frame source on GStreamer: one pipeline per source,
//   filesrc ! decodebin ! videoconvert ! appsink caps="video/x-raw,format=I420"
// started and prerolled by `open`, then pulled one frame at a time by `nextFrame`. Only the
// first video stream is decoded; decodebin leaves the others undecoded and unlinked. The sink
// holds one frame ahead, so the pipeline decodes at the pace frames are taken. Frames share
// the sink's buffers: for a decoder that makes I420 (most do) the converter has nothing to do
// and they are the decoder's own.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/gstvideopool.h>
#include <gst/video/video.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "KestrevaneSDK/platform/media/VideoFrameSource.h"
#include "KestrevaneSDK/platform/media/gstreamer/GStreamerRuntime.h"

namespace kestrevane::platform {

namespace {

using OpenResult = Result<std::shared_ptr<VideoFrameSource>, VideoSourceError>;

// How long the pipeline may take to show its first frame, and a decoder to give the next one,
// before the file counts as one that cannot be played.
constexpr GstClockTime kStartLimit = 10 * GST_SECOND;
constexpr GstClockTime kFrameLimit = 10 * GST_SECOND;
// A wait for a frame looks at cancellation this often.
constexpr GstClockTime kPullSlice = 20 * GST_MSECOND;
// Decoding threads of a decoder that can use several: a cover is small and paced, and each
// thread holds frames of its own.
constexpr int kDecoderThreads = 1;
constexpr const char* kNoVideoMessage = "kestrevane-no-video";
// Pictures the element that makes them (the converter, or the decoder when the converter has
// nothing to do) may have at once from the pool the sink offers: the one its reader shows (or
// has read and not yet shown: the reader reads no frame while the one before is on its way to
// be shown, and the sink's hold of the last one read is on that same picture), and the next
// one, waiting in the sink. Past them it waits for the shown one to be let go rather than make
// another. A decoder that keeps a pool of its own (the H.264 one does) makes pictures there,
// as many as it needs besides the frames it still refers to; the sink still holds one ahead.
constexpr guint kPicturesHeld = 2;

bool hasPrefix(const GstCaps* caps, const char* prefix) {
    if (!caps || gst_caps_is_empty(caps) || gst_caps_is_any(caps)) return false;
    return g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), prefix);
}

// A picture that keeps its sample's buffer mapped while it lives.
struct MappedPicture : VideoPicture {
    GstSample* sample = nullptr;
    GstVideoFrame frame{};
    bool mapped = false;

    MappedPicture() = default;
    MappedPicture(const MappedPicture&) = delete;
    MappedPicture& operator=(const MappedPicture&) = delete;
    ~MappedPicture() {
        if (mapped) gst_video_frame_unmap(&frame);
        if (sample) gst_sample_unref(sample);
    }
};

// What decodebin's signals and the sink's queries see and set, on streaming threads.
struct Wiring {
    GstElement* convert = nullptr; // the pipeline's
    std::atomic<bool> linked{false};
    std::atomic<bool> noVideo{false};
    std::atomic<bool> missingVideoDecoder{false};
    // The pool the converter makes its pictures in, once it asked.
    std::mutex poolMutex;
    GstBufferPool* pool = nullptr;

    ~Wiring() {
        if (pool) gst_object_unref(pool);
    }
    // The converter waiting for a picture gives up: the pipeline is stopping.
    void stopPool() {
        std::lock_guard lock(poolMutex);
        if (pool) gst_buffer_pool_set_flushing(pool, TRUE);
    }
};

// A decoded video stream goes to the converter, the first one only.
void onPadAdded(GstElement*, GstPad* pad, gpointer data) {
    auto* wiring = static_cast<Wiring*>(data);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const bool video = hasPrefix(caps, "video/x-raw");
    if (caps) gst_caps_unref(caps);
    if (!video || wiring->linked.exchange(true)) return;
    GstPad* sink = gst_element_get_static_pad(wiring->convert, "sink");
    if (gst_pad_link(pad, sink) != GST_PAD_LINK_OK) wiring->linked = false;
    gst_object_unref(sink);
}

// Every stream is known: without a video one, the opening waiting on the bus hears of it.
void onNoMorePads(GstElement* decode, gpointer data) {
    auto* wiring = static_cast<Wiring*>(data);
    if (wiring->linked) return;
    wiring->noVideo = true;
    gst_element_post_message(decode,
                             gst_message_new_application(GST_OBJECT(decode), gst_structure_new_empty(kNoVideoMessage)));
}

// Streams other than video are not decoded.
gboolean onAutoplugContinue(GstElement*, GstPad*, GstCaps* caps, gpointer) {
    return !(hasPrefix(caps, "audio/") || hasPrefix(caps, "text/") || hasPrefix(caps, "subpicture/") ||
             hasPrefix(caps, "application/x-subtitle"));
}

void onUnknownType(GstElement*, GstPad*, GstCaps* caps, gpointer data) {
    if (hasPrefix(caps, "video/")) static_cast<Wiring*>(data)->missingVideoDecoder = true;
}

// The element that makes the pictures asks the sink how to allocate them: from a pool the
// source keeps, of at most kPicturesHeld pictures, so that it waits for a picture to be let go
// rather than make another (and the source can wake it when it stops). Pictures carry their layout (video
// meta) where it differs from the plain one.
GstPadProbeReturn onSinkQuery(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_ALLOCATION) return GST_PAD_PROBE_OK;
    GstCaps* caps = nullptr;
    gst_query_parse_allocation(query, &caps, nullptr);
    GstVideoInfo video;
    if (!caps || !gst_video_info_from_caps(&video, caps)) return GST_PAD_PROBE_OK;
    const auto size = static_cast<guint>(GST_VIDEO_INFO_SIZE(&video));
    GstBufferPool* pool = gst_video_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(pool);
    gst_buffer_pool_config_set_params(config, caps, size, 0, kPicturesHeld);
    gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
    if (!gst_buffer_pool_set_config(pool, config)) {
        gst_object_unref(pool);
        return GST_PAD_PROBE_OK;
    }
    gst_query_add_allocation_pool(query, pool, size, 0, kPicturesHeld);
    gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
    auto* wiring = static_cast<Wiring*>(data);
    std::lock_guard lock(wiring->poolMutex);
    if (wiring->pool) gst_object_unref(wiring->pool);
    wiring->pool = pool;
    return GST_PAD_PROBE_HANDLED;
}

// Decoders that run threads of their own get few. A decoder that could decode straight into the
// buffers it hands on decodes into frames of its own instead: it copied each frame it still
// referred to into a new frame-sized block, made and freed a frame at a time, which stayed
// resident; from its own frames it copies into pooled buffers that are reused.
void onDeepElementAdded(GstBin*, GstBin*, GstElement* element, gpointer) {
    GObjectClass* type = G_OBJECT_GET_CLASS(element);
    GParamSpec* threads = g_object_class_find_property(type, "max-threads");
    if (threads && threads->value_type == G_TYPE_INT && (threads->flags & G_PARAM_WRITABLE))
        g_object_set(element, "max-threads", kDecoderThreads, nullptr);
    GParamSpec* direct = g_object_class_find_property(type, "direct-rendering");
    if (direct && direct->value_type == G_TYPE_BOOLEAN && (direct->flags & G_PARAM_WRITABLE))
        g_object_set(element, "direct-rendering", FALSE, nullptr);
}

VideoSourceError errorOf(GError* error, const Wiring& wiring, const std::string& path) {
    using Kind = VideoSourceError::Kind;
    const std::string said = error && error->message ? error->message : "no reason given";
    const std::string where = ": " + path;
    if (!error) return {Kind::malformed, "the video could not be read (" + said + ")" + where};
    if (error->domain == GST_RESOURCE_ERROR) return {Kind::unreadable, "the file cannot be read (" + said + ")" + where};
    if ((error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN) ||
        (error->domain == GST_STREAM_ERROR &&
         (error->code == GST_STREAM_ERROR_CODEC_NOT_FOUND || error->code == GST_STREAM_ERROR_TYPE_NOT_FOUND ||
          error->code == GST_STREAM_ERROR_WRONG_TYPE || error->code == GST_STREAM_ERROR_NOT_IMPLEMENTED)) ||
        wiring.missingVideoDecoder) {
        return {Kind::unsupported, "not a video this machine can decode (" + said + ")" + where};
    }
    if (wiring.noVideo) return {Kind::noVideoTrack, "the file has no video track" + where};
    return {Kind::malformed, "the video is damaged (" + said + ")" + where};
}

} // namespace

class VideoFrameSource::Reader {
public:
    Reader() = default;
    ~Reader() {
        if (bus_) gst_object_unref(bus_);
        if (pipeline_) {
            // A converter waiting for a picture the reader still holds stops waiting first.
            wiring_.stopPool();
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            gst_object_unref(pipeline_);
        }
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Builds the pipeline and waits for its first frame; the failure when it shows none.
    std::optional<VideoSourceError> start(const std::string& path) {
        using Kind = VideoSourceError::Kind;
        pipeline_ = gst_pipeline_new(nullptr);
        if (pipeline_) {
            gst_object_ref_sink(pipeline_);
            // A source counts until its pipeline is gone, whoever held on to it.
            ++live_;
            g_object_weak_ref(G_OBJECT(pipeline_), [](gpointer, GObject*) { --live_; }, nullptr);
        }
        GstElement* source = gst_element_factory_make("filesrc", nullptr);
        GstElement* decode = gst_element_factory_make("decodebin", nullptr);
        GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        if (!pipeline_ || !source || !decode || !convert || !sink) {
            for (GstElement* made : {source, decode, convert, sink}) {
                if (made) gst_object_unref(gst_object_ref_sink(made));
            }
            return VideoSourceError{Kind::unsupported,
                                    "GStreamer lacks what decodes video here (gstreamer1.0-plugins-base): " + path};
        }
        gst_bin_add_many(GST_BIN(pipeline_), source, decode, convert, sink, nullptr);
        sink_ = GST_APP_SINK(sink);
        wiring_.convert = convert;
        g_object_set(source, "location", path.c_str(), nullptr);
        // Pictures in the layout decoders make (the converter has nothing to do for most films
        // and hands the decoder's buffers on as they are); they are converted where they are
        // drawn, at the size they are drawn at.
        GstCaps* i420 = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", nullptr);
        // One frame held ahead, nothing kept after it is taken, and no waiting for the clock:
        // the reader paces itself.
        g_object_set(sink, "caps", i420, "max-buffers", 1u, "drop", FALSE, "sync", FALSE, "enable-last-sample", FALSE,
                     "qos", FALSE, nullptr);
        gst_caps_unref(i420);
        if (!gst_element_link(source, decode) || !gst_element_link(convert, sink)) {
            return VideoSourceError{Kind::unsupported, "the video pipeline could not be put together: " + path};
        }
        g_signal_connect(decode, "pad-added", G_CALLBACK(onPadAdded), &wiring_);
        g_signal_connect(decode, "no-more-pads", G_CALLBACK(onNoMorePads), &wiring_);
        g_signal_connect(decode, "autoplug-continue", G_CALLBACK(onAutoplugContinue), nullptr);
        g_signal_connect(decode, "unknown-type", G_CALLBACK(onUnknownType), &wiring_);
        g_signal_connect(pipeline_, "deep-element-added", G_CALLBACK(onDeepElementAdded), nullptr);
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, onSinkQuery, &wiring_, nullptr);
        gst_object_unref(sinkPad);
        gstreamer::manageThreadsAndBus(pipeline_);
        bus_ = gst_element_get_bus(pipeline_);

        if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            return firstError(path, {Kind::unreadable, "the video could not start: " + path});
        }
        const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(kStartLimit / GST_USECOND);
        while (true) {
            const gint64 left = deadline - g_get_monotonic_time();
            if (left <= 0) return VideoSourceError{Kind::malformed, "the video showed no frame in time: " + path};
            GstMessage* message = gst_bus_timed_pop_filtered(
                bus_, static_cast<GstClockTime>(left) * GST_USECOND,
                GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_APPLICATION));
            if (!message) continue;
            const GstMessageType type = GST_MESSAGE_TYPE(message);
            if (type == GST_MESSAGE_ERROR) {
                VideoSourceError error = errorIn(message, path);
                gst_message_unref(message);
                return error;
            }
            if (type == GST_MESSAGE_APPLICATION && gst_message_has_name(message, kNoVideoMessage)) {
                gst_message_unref(message);
                return VideoSourceError{Kind::noVideoTrack, "the file has no video track: " + path};
            }
            const bool started = type == GST_MESSAGE_ASYNC_DONE && GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline_);
            gst_message_unref(message);
            if (started) break;
        }
        readTrack(sink);
        return std::nullopt;
    }

    int width() const { return width_; }
    int height() const { return height_; }
    double duration() const { return duration_; }
    double nominalFrameRate() const { return frameRate_; }

    std::optional<VideoFrame> nextFrame() {
        std::lock_guard reading(pullMutex_);
        if (status() != Status::reading) return std::nullopt;
        const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(kFrameLimit / GST_USECOND);
        while (!cancelled_) {
            if (GstSample* sample = gst_app_sink_try_pull_sample(sink_, kPullSlice)) {
                if (cancelled_) {
                    gst_sample_unref(sample);
                    break;
                }
                auto frame = frameOf(sample);
                if (!frame) finish(Status::failed);
                return frame;
            }
            if (gst_app_sink_is_eos(sink_)) {
                finish(Status::completed);
                return std::nullopt;
            }
            if (GstMessage* error = gst_bus_pop_filtered(bus_, GST_MESSAGE_ERROR)) {
                gst_message_unref(error);
                finish(Status::failed);
                return std::nullopt;
            }
            if (g_get_monotonic_time() > deadline) {
                finish(Status::failed);
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    void cancel() {
        cancelled_ = true;
        finish(Status::cancelled);
    }

    Status status() const {
        std::lock_guard lock(statusMutex_);
        return status_;
    }

private:
    // The reading ends as `status`, unless it ended already.
    void finish(Status status) {
        std::lock_guard lock(statusMutex_);
        if (status_ == Status::reading) status_ = status;
    }

    // The failure of an opening whose start was refused: the error the pipeline posted, if any.
    VideoSourceError firstError(const std::string& path, VideoSourceError otherwise) {
        GstMessage* message = gst_bus_pop_filtered(bus_, GST_MESSAGE_ERROR);
        if (!message) return otherwise;
        VideoSourceError error = errorIn(message, path);
        gst_message_unref(message);
        return error;
    }

    VideoSourceError errorIn(GstMessage* message, const std::string& path) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        VideoSourceError found = errorOf(error, wiring_, path);
        if (error) g_error_free(error);
        return found;
    }

    // Size and rate from the caps the sink took, the duration from the pipeline.
    void readTrack(GstElement* sink) {
        GstPad* pad = gst_element_get_static_pad(sink, "sink");
        if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
            GstVideoInfo info;
            if (gst_video_info_from_caps(&info, caps)) {
                width_ = GST_VIDEO_INFO_WIDTH(&info);
                height_ = GST_VIDEO_INFO_HEIGHT(&info);
                if (GST_VIDEO_INFO_FPS_N(&info) > 0 && GST_VIDEO_INFO_FPS_D(&info) > 0)
                    frameRate_ = static_cast<double>(GST_VIDEO_INFO_FPS_N(&info)) / GST_VIDEO_INFO_FPS_D(&info);
            }
            gst_caps_unref(caps);
        }
        gst_object_unref(pad);
        gint64 nanoseconds = 0;
        if (gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &nanoseconds) && nanoseconds > 0)
            duration_ = static_cast<double>(nanoseconds) / GST_SECOND;
    }

    // The frame of a sample the sink gave (taken over), its picture mapped in place.
    std::optional<VideoFrame> frameOf(GstSample* sample) {
        auto picture = std::make_shared<MappedPicture>();
        picture->sample = sample;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstCaps* caps = gst_sample_get_caps(sample);
        GstVideoInfo info;
        if (!buffer || !caps || !gst_video_info_from_caps(&info, caps) ||
            GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_I420)
            return std::nullopt;
        picture->mapped = gst_video_frame_map(&picture->frame, &info, buffer, GST_MAP_READ);
        if (!picture->mapped) return std::nullopt;
        const auto* mapped = &picture->frame;
        const int width = GST_VIDEO_FRAME_WIDTH(mapped);
        const gint lumaStride = GST_VIDEO_FRAME_PLANE_STRIDE(mapped, 0);
        const gint chromaStride = GST_VIDEO_FRAME_PLANE_STRIDE(mapped, 1);
        if (lumaStride < width || chromaStride < (width + 1) / 2 || GST_VIDEO_FRAME_PLANE_STRIDE(mapped, 2) != chromaStride)
            return std::nullopt;
        picture->format = VideoPicture::Format::i420;
        picture->width = width;
        picture->height = GST_VIDEO_FRAME_HEIGHT(mapped);
        picture->stride = static_cast<std::size_t>(lumaStride);
        picture->bytes = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(mapped, 0));
        picture->chromaStride = static_cast<std::size_t>(chromaStride);
        picture->blueDifference = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(mapped, 1));
        picture->redDifference = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(mapped, 2));
        const GstVideoColorimetry& colours = GST_VIDEO_INFO_COLORIMETRY(&info);
        picture->matrix = colours.matrix == GST_VIDEO_COLOR_MATRIX_BT709 ? VideoPicture::Matrix::bt709
                                                                         : VideoPicture::Matrix::bt601;
        picture->fullRange = colours.range == GST_VIDEO_COLOR_RANGE_0_255;

        VideoFrame frame;
        frame.index = nextIndex_++;
        GstClockTime time = GST_BUFFER_PTS(buffer);
        if (const GstSegment* segment = gst_sample_get_segment(sample); segment && GST_CLOCK_TIME_IS_VALID(time)) {
            const GstClockTime streamTime = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, time);
            if (GST_CLOCK_TIME_IS_VALID(streamTime)) time = streamTime;
        }
        if (GST_CLOCK_TIME_IS_VALID(time)) frame.presentationTime = static_cast<double>(time) / GST_SECOND;
        if (GST_BUFFER_DURATION_IS_VALID(buffer)) frame.duration = static_cast<double>(GST_BUFFER_DURATION(buffer)) / GST_SECOND;
        else if (frameRate_ > 0) frame.duration = 1 / frameRate_;
        frame.picture = std::move(picture);
        return frame;
    }

    GstElement* pipeline_ = nullptr;
    GstAppSink* sink_ = nullptr; // the pipeline's
    GstBus* bus_ = nullptr;
    Wiring wiring_;
    int width_ = 0;
    int height_ = 0;
    double duration_ = 0;
    double frameRate_ = 0;
    std::uint64_t nextIndex_ = 0; // guarded by pullMutex_
    std::mutex pullMutex_;
    std::atomic<bool> cancelled_{false};
    mutable std::mutex statusMutex_;
    Status status_ = Status::reading;
};

const char* VideoFrameSource::backend() { return "gstreamer"; }

Result<std::shared_ptr<VideoFrameSource>, VideoSourceError> VideoFrameSource::openFile(const std::string& path) {
    using Kind = VideoSourceError::Kind;
    // A missing file or a folder gets a plain answer before GStreamer is asked.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return OpenResult::failure({Kind::unreadable, "cannot read " + path + ": " + std::strerror(errno)});
    if (!S_ISREG(info.st_mode)) return OpenResult::failure({Kind::unreadable, "not a file: " + path});
    if (::access(path.c_str(), R_OK) != 0)
        return OpenResult::failure({Kind::unreadable, "cannot read " + path + ": " + std::strerror(errno)});
    std::string why;
    if (!gstreamer::start(&why)) return OpenResult::failure({Kind::unsupported, why});
    auto reader = std::make_unique<Reader>();
    if (auto failure = reader->start(path)) return OpenResult::failure(*failure);
    return OpenResult::success(std::make_shared<VideoFrameSource>(std::move(reader)));
}

VideoFrameSource::VideoFrameSource(std::unique_ptr<Reader> reader) : reader_(std::move(reader)) {}
VideoFrameSource::~VideoFrameSource() = default;

int VideoFrameSource::width() const { return reader_->width(); }
int VideoFrameSource::height() const { return reader_->height(); }
double VideoFrameSource::duration() const { return reader_->duration(); }
double VideoFrameSource::nominalFrameRate() const { return reader_->nominalFrameRate(); }
std::optional<VideoFrame> VideoFrameSource::nextFrame() { return reader_->nextFrame(); }
void VideoFrameSource::cancelReading() { reader_->cancel(); }
VideoFrameSource::Status VideoFrameSource::status() const { return reader_->status(); }

} // namespace kestrevane::platform
