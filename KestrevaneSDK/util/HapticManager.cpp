/*
 * Plays vibration patterns on a haptic engine that is kept between requests and replaced when it
 * will not start. A request first checks the hardware, then obtains a running engine, turns the
 * millisecond list into timed events, builds a player and starts it. The engine and the last
 * player sit in a shared State behind a mutex, because engine handlers may read it from another
 * thread. Handlers hold that State weakly, and failures end in the log instead of reaching the
 * caller.
 */
#include "KestrevaneSDK/util/HapticManager.h"

#include <algorithm>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/device/HapticPattern.h"
#include "KestrevaneSDK/platform/device/SystemSound.h"
#include "KestrevaneSDK/util/HapticFeedbackStyle.h"
#include "KestrevaneSDK/util/UIDevice.h"
#include "KestrevaneSDK/util/LogSink.h"

namespace kestrevane {

namespace {

using platform::HapticEngine;
using platform::HapticError;
using platform::HapticEvent;

// Callers fill either message, for an engine event, or error, for a failure, and leave the other
// empty.
void logRecord(const char* level, std::optional<std::string> message, std::optional<std::string> error,
               const char* function, int line) {
    utilLog(LogRecord{level, std::move(message), std::move(error), function, line});
}

// One continuous event per even entry; odd entries only shift later events. Cut at the
// longest duration and entry count a pattern may have.
std::vector<HapticEvent> eventsOf(const std::vector<std::int64_t>& pattern) {
    // Entries must not be negative; vibrateWith checks that first. For {100, 50, 200} the events
    // start at 0 s for 0.1 s and at 0.15 s for 0.2 s.
    std::vector<HapticEvent> events;
    const std::size_t count = std::min(pattern.size(), HapticManager::maximumPatternEntries);
    double time = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double length = static_cast<double>(pattern[i]) / 1000;
        if (i % 2 == 0 && time < HapticManager::maximumPatternDuration) {
            HapticEvent event;
            event.type = HapticEvent::Type::hapticContinuous;
            event.relativeTime = time;
            // Clips the event that crosses the limit: {9000, 500, 2000} starts its second event at
            // 9.5 s and keeps 0.5 s of it. The check on time above keeps the remainder positive.
            event.duration = std::min(length, HapticManager::maximumPatternDuration - time);
            events.push_back(event);
        }
        // Pauses and pulses both advance the clock, which is what places the next event.
        time += length;
    }
    return events;
}

} // namespace

HapticManager& HapticManager::shared() {
    // The instance is allocated once and not deleted, so its destructor does not run at process
    // exit.
    static auto& instance = *new HapticManager();
    return instance;
}

HapticManager::HapticManager() : state_(std::make_shared<State>()) {
    auto made = HapticEngine::make();
    if (made.isFailure()) {
        logRecord("initializ", std::nullopt,
                  "There was an error creating the engine: " + made.error().localizedDescription, "init()",
                  __LINE__);
        // The engine slot stays null here, which makes runningEngine() create one at the next
        // request.
        return;
    }
    auto engine = made.value();
    // Stored before starting, so the reset handler can find the engine and a failed start leaves
    // it available for another try.
    setEngine(engine);
    // The handlers go on before the first start: a kept engine that failed to start may be
    // started later and must still recover from a reset.
    createCallbacks(state_, engine);
    if (auto failure = engine->start()) {
        logRecord("initializ", std::nullopt, "There was an error creating the engine: " + failure->localizedDescription,
                  "init()", __LINE__);
    }
}

// A caller of engine() may still share the engine after the manager is gone, so the handlers are
// detached here.
HapticManager::~HapticManager() {
    if (auto engine = this->engine()) {
        engine->setStoppedHandler({});
        engine->setResetHandler({});
    }
}

// Returns a shared copy taken under the lock; the caller then uses the engine without holding the
// mutex, even if the slot is replaced meanwhile.
std::shared_ptr<platform::HapticEngine> HapticManager::engine() const {
    std::lock_guard lock(state_->mutex);
    return state_->engine;
}

std::shared_ptr<platform::HapticPatternPlayer> HapticManager::player() const {
    std::lock_guard lock(state_->mutex);
    return state_->player;
}

void HapticManager::setEngine(std::shared_ptr<platform::HapticEngine> engine) {
    std::lock_guard lock(state_->mutex);
    state_->engine = std::move(engine);
}

void HapticManager::createCallbacks(const std::shared_ptr<State>& state,
                                    const std::shared_ptr<platform::HapticEngine>& engine) {
    engine->setStoppedHandler([](HapticEngine::StoppedReason reason) {
        logRecord("reader", "The haptic engine stopped: " + HapticEngine::describe(reason), std::nullopt,
                  "createCallbacks()", __LINE__);
    });
    // A strong pointer would form a cycle, State owning the engine and the engine's handler owning
    // State, and neither would be freed.
    std::weak_ptr<State> weakState = state;
    engine->setResetHandler([weakState] {
        logRecord("reader", "The haptic engine reset", std::nullopt, "createCallbacks()", __LINE__);
        auto strong = weakState.lock();
        if (!strong) return;
        std::shared_ptr<HapticEngine> current;
        {
            // The lock covers only the copy. start() runs outside it, since the mutex is not
            // recursive and a handler may need it. The engine started is the one now in the slot,
            // which may be newer than the one that reset.
            std::lock_guard lock(strong->mutex);
            current = strong->engine;
        }
        if (!current) return;
        if (auto failure = current->start()) {
            logRecord("reader", std::nullopt, "Failed to restart the haptic engine: " + failure->localizedDescription,
                      "createCallbacks()", __LINE__);
        }
    });
}

// Calls start() at each request, even on an engine that may already be running, because the engine
// can have stopped since the last one. Only a failed start leads to a replacement.
std::shared_ptr<platform::HapticEngine> HapticManager::runningEngine() {
    auto existing = engine();
    if (!existing) return freshEngine("Failed to create engine: ");
    auto failure = existing->start();
    if (!failure) return existing;
    logRecord("reader", std::nullopt, "Engine restart failed: " + failure->localizedDescription, "vibrateWith(_:)",
              __LINE__);
    return freshEngine("Failed to recreate engine: ");
}

std::shared_ptr<platform::HapticEngine> HapticManager::freshEngine(const std::string& failureLead) {
    auto made = HapticEngine::make();
    if (made.isFailure()) {
        logRecord("reader", std::nullopt, failureLead + made.error().localizedDescription, "vibrateWith(_:)", __LINE__);
        return nullptr;
    }
    auto fresh = made.value();
    // The new engine takes the slot before it is started. If start() fails, null is returned but
    // the engine stays there, and the next request tries to start it again before making another.
    setEngine(fresh);
    createCallbacks(state_, fresh);
    if (auto failure = fresh->start()) {
        logRecord("reader", std::nullopt, failureLead + failure->localizedDescription, "vibrateWith(_:)", __LINE__);
        return nullptr;
    }
    return fresh;
}

void HapticManager::vibrateWith(const VibrateSettings& settings) {
    if (!HapticEngine::capabilitiesForHardware().supportsHaptics) {
        // Both conditions are needed: a suitable device without a style falls through to the
        // system vibration, if that is enabled.
        if (supportTaptic(platform::Device::current()) && settings.fallbackStyle) {
            playFeedbackStyle(*settings.fallbackStyle);
        } else if (settings.enableVibrateFallback) {
            platform::SystemSound::play(platform::SystemSound::vibrate);
        }
        return;
    }

    auto engine = runningEngine();
    if (!engine) return;

    if (settings.pattern.empty()) {
        stop();
        return;
    }
    // One negative entry rejects the whole pattern, as it would move the clock backwards: {100,
    // -50, 200} would start the second pulse at 0.05 s, inside the first.
    const bool negative = std::any_of(settings.pattern.begin(), settings.pattern.end(),
                                      [](std::int64_t entry) { return entry < 0; });
    if (negative) {
        logRecord("reader", std::nullopt, "Failed to play pattern: The pattern holds a negative duration.",
                  "vibrateWith(_:)", __LINE__);
        return;
    }

    auto pattern = platform::HapticPattern::make(eventsOf(settings.pattern));
    if (pattern.isFailure()) {
        logRecord("reader", std::nullopt, "Failed to play pattern: " + pattern.error().localizedDescription + ".",
                  "vibrateWith(_:)", __LINE__);
        return;
    }
    auto player = engine->makePlayer(pattern.value());
    if (player.isFailure()) {
        logRecord("reader", std::nullopt, "Failed to play pattern: " + player.error().localizedDescription + ".",
                  "vibrateWith(_:)", __LINE__);
        return;
    }
    {
        // Stored before starting, so stop() can reach the player and it stays alive after this
        // method returns.
        std::lock_guard lock(state_->mutex);
        state_->player = player.value();
    }
    if (auto failure = player.value()->start(0)) {
        logRecord("reader", std::nullopt, "Failed to play pattern: " + failure->localizedDescription + ".",
                  "vibrateWith(_:)", __LINE__);
    }
}

// The player remains in the slot after cancelling, so a repeated call cancels the same one again;
// before the first pattern there is none and nothing happens.
void HapticManager::stop() {
    auto current = player();
    if (!current) return;
    if (auto failure = current->cancel()) {
        logRecord("reader", std::nullopt, "Failed cancel player: " + failure->localizedDescription + ".", "stop()",
                  __LINE__);
    }
}

} // namespace kestrevane
