#include "KestrevaneSDK/lists/KSVVideoPlayer.h"

#include <optional>

#include "KestrevaneSDK/lists/KSVVideoPlayerLayer.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"

namespace kestrevane {

namespace {

constexpr double kFallbackCoverFrameRate = 30;

} // namespace

// One pass over the video: the open source and where its frames go.
struct KSVVideoPlayer::Pass {
    Pass(platform::URL url, std::weak_ptr<KSVVideoPlayerLayer> layer) : url(std::move(url)), layer(std::move(layer)) {}
    platform::URL url;
    std::weak_ptr<KSVVideoPlayerLayer> layer;
    std::shared_ptr<platform::VideoFrameSource> source;
    double interval = 0;  // seconds
    double due = 0;       // clock uptime the current frame was due at
    bool showedFrame = false;
};

// The frame on its way to the main queue, if one is.
struct KSVVideoPlayer::Handoff {
    std::mutex mutex;
    std::optional<platform::VideoFrame> frame;
    platform::UUID token;
};

platform::DispatchQueue& KSVVideoPlayer::videoReaderQueue() {
    // Kept for the life of the process: players may still schedule work while it ends. Frames
    // a person watches are due at their time; the decoder's threads, started from here, take
    // the same class.
    static auto* queue = new std::shared_ptr<platform::DispatchQueue>(platform::DispatchQueue::create(
        "KSVVideoPlayer.ReaderQueue", platform::DispatchQueue::Attributes::serial,
        platform::DispatchQueue::QoS::userInitiated));
    return **queue;
}

double KSVVideoPlayer::frameRate(double nominalFrameRate) {
    return nominalFrameRate > 0 ? nominalFrameRate : kFallbackCoverFrameRate;
}

std::uint32_t KSVVideoPlayer::frameIntervalMicroseconds(double nominalFrameRate) {
    return static_cast<std::uint32_t>(1.0 / frameRate(nominalFrameRate) * 1000000.0);
}

std::shared_ptr<KSVVideoPlayer> KSVVideoPlayer::make() { return std::make_shared<KSVVideoPlayer>(); }

KSVVideoPlayer::KSVVideoPlayer() : currentToken_(platform::UUID()), handoff_(std::make_shared<Handoff>()) {}

KSVVideoPlayer::~KSVVideoPlayer() { stop(); }

void KSVVideoPlayer::renewToken() { currentToken_ = platform::UUID(); }

platform::UUID KSVVideoPlayer::currentToken() const {
    std::lock_guard guard(lock_);
    return currentToken_;
}

void KSVVideoPlayer::stop() {
    std::lock_guard guard(lock_);
    stopReading_.store(true);
    renewToken();
}

void KSVVideoPlayer::start(const platform::URL& url, const std::shared_ptr<KSVVideoPlayerLayer>& layer) {
    {
        std::lock_guard guard(lock_);
        stopReading_.store(true);
        renewToken();
    }
    {
        std::lock_guard guard(lock_);
        stopReading_.store(false);
        renewToken();
    }
    std::weak_ptr<KSVVideoPlayer> weakPlayer = weak_from_this();
    std::weak_ptr<KSVVideoPlayerLayer> weakLayer = layer;
    videoReaderQueue().async([weakPlayer, url, weakLayer] {
        if (auto player = weakPlayer.lock()) pumpFrames(player, url, weakLayer, platform::Clock::shared().uptime());
    });
}

void KSVVideoPlayer::pumpFrames(const std::shared_ptr<KSVVideoPlayer>& player, const platform::URL& url,
                                const std::weak_ptr<KSVVideoPlayerLayer>& layer, double due) {
    if (player->stopReading_.load()) return;
    auto opened = platform::VideoFrameSource::open(url);
    if (opened.isFailure()) return;
    auto pass = std::make_shared<Pass>(url, layer);
    pass->source = opened.value();
    pass->interval = frameIntervalMicroseconds(pass->source->nominalFrameRate()) / 1000000.0;
    pass->due = due;
    pumpNextFrame(player, pass);
}

void KSVVideoPlayer::pumpNextFrame(const std::shared_ptr<KSVVideoPlayer>& player, const std::shared_ptr<Pass>& pass) {
    if (player->stopReading_.load()) {
        pass->source->cancelReading();
        return finishPass(player, pass);
    }
    // The frame before still waits for the main queue: this turn reads nothing.
    if (!player->handOverWaiting()) {
        auto frame = pass->source->nextFrame();
        if (!frame) return finishPass(player, pass);
        pass->showedFrame = true;
        player->handOver(std::move(*frame), pass->layer);
    }
    // The next frame is due one interval after this one was due, not after this code ran, so
    // the pace does not drift with the queue's delays; a pump that fell more than a frame
    // behind starts counting again from now instead of catching up in a burst.
    auto& clock = platform::Clock::shared();
    pass->due += pass->interval;
    const double now = clock.uptime();
    if (pass->due < now - pass->interval) pass->due = now;
    clock.schedule(pass->due, [player, pass] {
        videoReaderQueue().async([player, pass] { pumpNextFrame(player, pass); });
    });
}

bool KSVVideoPlayer::handOverWaiting() const {
    std::lock_guard guard(handoff_->mutex);
    return handoff_->frame.has_value();
}

void KSVVideoPlayer::handOver(platform::VideoFrame frame, const std::weak_ptr<KSVVideoPlayerLayer>& layer) {
    const platform::UUID token = currentToken();
    {
        std::lock_guard guard(handoff_->mutex);
        handoff_->frame = std::move(frame);
        handoff_->token = token;
    }
    platform::MainQueue::shared().async([handoff = handoff_, layer] {
        std::optional<platform::VideoFrame> taken;
        platform::UUID token;
        {
            std::lock_guard guard(handoff->mutex);
            taken.swap(handoff->frame);
            token = handoff->token;
        }
        auto strong = layer.lock();
        if (taken && strong) strong->receiveFrame(*taken, token);
    });
}

void KSVVideoPlayer::finishPass(const std::shared_ptr<KSVVideoPlayer>& player, const std::shared_ptr<Pass>& pass) {
    const bool completed = pass->source->status() == platform::VideoFrameSource::Status::completed;
    platform::MainQueue::shared().async([layer = pass->layer, token = player->currentToken()] {
        if (auto strong = layer.lock()) strong->receivePassEnd(token);
    });
    // A pass that ran to the end starts again from the beginning unless the player stopped;
    // a video without a single frame would start again at once for ever, so it ends here.
    if (completed && pass->showedFrame && !player->stopReading_.load()) {
        pumpFrames(player, pass->url, pass->layer, pass->due);
    }
}

} // namespace kestrevane
