/*
 * Keeps at most one player behind the layer and shields the picture from whatever earlier players
 * still deliver. Each play drops the old player and makes a new one, and frames and pass ends come
 * back with a token that must match the current player's before they touch the picture. Going to
 * the background drops the player but keeps the URL, from which the return to the foreground
 * starts again.
 */
#include "KestrevaneSDK/lists/KSVVideoPlayerLayer.h"

#include "KestrevaneSDK/lists/KSVVideoPlayer.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/Screen.h"

namespace kestrevane {

std::shared_ptr<KSVVideoPlayerLayer> KSVVideoPlayerLayer::create() {
    auto layer = std::make_shared<KSVVideoPlayerLayer>();
    layer->setUpObservers();
    return layer;
}

KSVVideoPlayerLayer::KSVVideoPlayerLayer() {
    setVideoGravity(platform::LayerVideoGravity::resizeAspectFill);
    setContentsScale(platform::Screen::main().scale());
}

KSVVideoPlayerLayer::~KSVVideoPlayerLayer() {
    if (observersAdded) platform::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
    observersAdded = false;
    stop();
}

void KSVVideoPlayerLayer::setUpObservers() {
    if (observersAdded) return;
    observersAdded = true;
    auto& center = platform::NotificationCenter::defaultCenter();
    // Weak, because a strong pointer held by the notification center would keep the layer alive,
    // and the destructor that removes the observers would not run.
    std::weak_ptr<KSVVideoPlayerLayer> weak =
        std::static_pointer_cast<KSVVideoPlayerLayer>(shared_from_this());
    center.addObserver(
        platform::Application::didEnterBackgroundNotification,
        [weak](const platform::Notification&) {
            if (auto layer = weak.lock()) layer->appDidEnterBackground();
        },
        this);
    center.addObserver(
        platform::Application::willEnterForegroundNotification,
        [weak](const platform::Notification&) {
            if (auto layer = weak.lock()) layer->appWillEnterForeground();
        },
        this);
}

void KSVVideoPlayerLayer::play(const platform::URL& url) {
    // A layer made with its plain constructor could not observe the application yet (that
    // needs the shared object): it does from its first play, before anything plays.
    setUpObservers();
    stop();
    currentURL = url;
    player = KSVVideoPlayer::make();
    player->start(url, std::static_pointer_cast<KSVVideoPlayerLayer>(shared_from_this()));
}

void KSVVideoPlayerLayer::stop() {
    if (player) player->stop();
    player = nullptr;
    flushAndRemoveImage();
}

void KSVVideoPlayerLayer::restart() {
    // play() gets a reference into currentURL itself, so it must not clear currentURL before it
    // has finished with `url`.
    if (currentURL) play(*currentURL);
}

void KSVVideoPlayerLayer::appDidEnterBackground() {
    if (!player) return;
    // Set only when there was a player, so a layer that was showing nothing is not started on
    // return.
    isPausedBySystem = true;
    stop();
}

void KSVVideoPlayerLayer::appWillEnterForeground() {
    if (!isPausedBySystem) return;
    isPausedBySystem = false;
    restart();
}

bool KSVVideoPlayerLayer::isCurrentPlayer(const platform::UUID& token) const {
    // After stop() there is no player, so late frames match nothing and are dropped.
    return player && player->currentToken() == token;
}

void KSVVideoPlayerLayer::receiveFrame(const platform::VideoFrame& frame, const platform::UUID& token) {
    if (!isCurrentPlayer(token) || !isReadyForMoreMediaData()) return;
    enqueue(frame);
}

void KSVVideoPlayerLayer::receivePassEnd(const platform::UUID& token) {
    if (isCurrentPlayer(token)) flushAndRemoveImage();
}

} // namespace kestrevane
