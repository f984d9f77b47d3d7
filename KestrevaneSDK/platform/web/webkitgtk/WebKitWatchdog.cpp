/*
 * Compares the time since the page's last answer with the limit, on a GLib timer that runs while
 * something is waited on or a document is shown. Scripts and the watchdog's own question share one
 * clock, lastAnswer, and an answer to either moves it. The timer and the pending answers hold the
 * state weakly, so they do nothing once the watchdog is gone.
 */
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitWatchdog.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kestrevane::platform {

struct WebKitWatchdog::State {
    std::int64_t limit = 0;    // microseconds
    guint interval = 1000;     // milliseconds
    Hooks hooks;
    guint timer = 0;
    int scripts = 0;           // unanswered scripts
    bool asking = false;       // a question of the watchdog's own is unanswered
    bool shown = false;
    std::uint64_t round = 0;   // moves on reset: answers of earlier rounds are ignored
    std::int64_t lastAnswer = 0;

    bool waiting() const { return scripts > 0 || asking; }
    // Sets the clock only when nothing was waited on yet, so it has to run before the count goes
    // up. With a limit of 10 s and scripts sent at 0 s and 8 s, a silent page is stuck at 10 s,
    // not 18 s.
    void startWaiting() {
        if (!waiting()) lastAnswer = g_get_monotonic_time();
    }
};

WebKitWatchdog::WebKitWatchdog(double limitSeconds, Hooks hooks) : state_(std::make_shared<State>()) {
    // A limit that is not finite, or not above zero, becomes 0, and ensureTimer then starts no
    // timer.
    const double seconds = std::isfinite(limitSeconds) ? std::clamp(limitSeconds, 0.0, 3600.0) : 0.0;
    state_->limit = static_cast<std::int64_t>(seconds * 1e6);
    // A limit of 10 s checks every 2 s; the bounds keep the interval between 200 ms and 10 s.
    state_->interval = static_cast<guint>(std::clamp(seconds / 5, 0.2, 10.0) * 1000);
    state_->hooks = std::move(hooks);
}

WebKitWatchdog::~WebKitWatchdog() {
    if (state_->timer != 0) g_source_remove(state_->timer);
}

std::uint64_t WebKitWatchdog::scriptSent() {
    state_->startWaiting();
    ++state_->scripts;
    ensureTimer();
    return state_->round;
}

void WebKitWatchdog::scriptAnswered(std::uint64_t token) {
    if (token != state_->round) return;
    state_->scripts = std::max(0, state_->scripts - 1);
    state_->lastAnswer = g_get_monotonic_time();
}

void WebKitWatchdog::documentShown() {
    state_->shown = true;
    ensureTimer();
}

// The timer is left running; if nothing new is waited on or shown by its next tick, it ends itself
// there.
void WebKitWatchdog::reset() {
    state_->scripts = 0;
    state_->asking = false;
    state_->shown = false;
    ++state_->round;
}

void WebKitWatchdog::ensureTimer() {
    if (state_->timer != 0 || state_->limit <= 0) return;
    state_->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, state_->interval, &WebKitWatchdog::tick,
                                       new std::weak_ptr<State>(state_),
                                       [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
}

int WebKitWatchdog::tick(void* data) {
    // This strong reference keeps the state alive through the tick, even if the stuck hook
    // destroys the watchdog.
    auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
    if (!state) return G_SOURCE_REMOVE;
    if (!state->waiting() && state->shown && state->hooks.shouldAsk && state->hooks.shouldAsk()) {
        state->startWaiting();
        state->asking = true;
        state->hooks.ask([weak = std::weak_ptr<State>(state), round = state->round] {
            auto answered = weak.lock();
            if (!answered || answered->round != round) return;
            answered->asking = false;
            answered->lastAnswer = g_get_monotonic_time();
        });
    }
    if (state->waiting() && g_get_monotonic_time() - state->lastAnswer >= state->limit) {
        // Cleared before the hook runs, so that the hook can start a new timer through scriptSent
        // or documentShown, and so that the destructor does not remove a source that is already
        // ending.
        state->timer = 0;
        const auto round = state->round;
        if (state->hooks.stuck) state->hooks.stuck();
        // Unless the page was reset meanwhile, it starts over from now.
        if (state->round == round) state->lastAnswer = g_get_monotonic_time();
        return G_SOURCE_REMOVE;
    }
    if (state->waiting() || state->shown) return G_SOURCE_CONTINUE;
    state->timer = 0;
    return G_SOURCE_REMOVE;
}

} // namespace kestrevane::platform
