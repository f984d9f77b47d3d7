/*
 * Sends vibration settings to the two haptic managers and compares what a shared recorder captured
 * with short expected texts. A typical test sets the hardware flag, builds a manager, clears the
 * recorder, sends a request and reads the list back through played(). Failures are injected into
 * the recorder ahead of the operation they should hit, and the log records then show how the
 * manager reported them. The recorder and the flag are shared, so the order of setting, clearing
 * and sending matters. The last tests check the JSON form of the settings.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/device/HapticEngine.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/util/HapticManager.h"
#include "KestrevaneSDK/util/OldHapticManager.h"
#include "KestrevaneSDK/util/VibrateSettings.h"
#include "testing/platform/device/HapticRecorder.h"
#include "tests/util/UiKitTestSupport.h"

using namespace kestrevane;
using platform::HapticEngine;
using platform::HapticRecord;
using platform::HapticRecorder;

namespace {

using Kind = HapticRecord::Kind;

// Records as short texts: "pattern(0:0.1, 0.15:0.2)", "impact(2)", "sound(4095)", ...
std::vector<std::string> played() {
    // Nothing is cleared here, so the list covers everything since the last clear(). Tests that
    // skip the clear also see what building the manager recorded.
    std::vector<std::string> texts;
    for (const auto& record : HapticRecorder::shared().records()) {
        switch (record.kind) {
            case Kind::engineCreated: texts.push_back("engineCreated"); break;
            case Kind::engineStarted: texts.push_back("engineStarted"); break;
            case Kind::patternStarted: {
                std::string text = "pattern(";
                for (std::size_t i = 0; i < record.events.size(); ++i) {
                    char piece[64];
                    // Times are in seconds. %g keeps six significant digits, so a sum such as 0.1
                    // + 0.05 prints as 0.15 whatever its last binary digits, and the expected
                    // texts can stay plain.
                    std::snprintf(piece, sizeof piece, "%s%g:%g", i ? ", " : "", record.events[i].relativeTime,
                                  record.events[i].duration);
                    text += piece;
                }
                texts.push_back(text + ")");
                break;
            }
            case Kind::playerCancelled: texts.push_back("cancelled"); break;
            case Kind::generatorPrepared: texts.push_back("prepare " + record.generator); break;
            case Kind::impactOccurred: texts.push_back("impact(" + std::to_string(record.value) + ")"); break;
            case Kind::selectionChanged: texts.push_back("selectionChanged"); break;
            case Kind::notificationOccurred:
                texts.push_back("notification(" + std::to_string(record.value) + ")");
                break;
            case Kind::systemSoundPlayed: texts.push_back("sound(" + std::to_string(record.value) + ")"); break;
        }
    }
    return texts;
}

using Played = std::vector<std::string>;

class HapticTest : public uikittest::UiKitTest {};

// ---- patterns --------------------------------------------------------------------------------

TEST_F(HapticTest, PatternsBecomeContinuousEvents) {
    // Entries are milliseconds and alternate between vibrating and pausing, beginning with
    // vibrating. {100, 50, 200} gives an event at 0 for 0.1 s, a pause of 0.05 s, then an event at
    // 0.15 for 0.2 s.
    struct Case {
        std::vector<std::int64_t> pattern;
        std::string events;
    };
    // Set before the manager is built, because its constructor already tries to make an engine.
    HapticEngine::setHardwareSupportsHaptics(true);
    HapticManager manager;
    // Zero durations still make events. The ten-second limit applies to the end of an event: in
    // {8000, 1000, 5000} the second one starts at 9 s and keeps 1 of its 5 s, while in {20000, 10,
    // 10} the first fills the limit and the second is left out.
    for (const Case& c : {Case{{100, 50, 200}, "pattern(0:0.1, 0.15:0.2)"}, Case{{300}, "pattern(0:0.3)"},
                          Case{{100, 50}, "pattern(0:0.1)"},             // a trailing pause does nothing
                          Case{{0, 0, 0}, "pattern(0:0, 0:0)"},
                          Case{{8000, 1000, 5000}, "pattern(0:8, 9:1)"},  // cut at ten seconds
                          Case{{20000, 10, 10}, "pattern(0:10)"}}) {
        HapticRecorder::shared().clear();
        manager.vibrateWith({c.pattern, std::nullopt, false});
        // One manager serves the whole loop, yet the engine start appears each time: a request
        // starts the engine before it plays.
        EXPECT_EQ(played(), (Played{"engineStarted", c.events}));
    }
}

TEST_F(HapticTest, EntriesBeyondTheLimitAreIgnored) {
    HapticEngine::setHardwareSupportsHaptics(true);
    HapticManager manager;
    HapticRecorder::shared().clear();
    // Zeros never reach the ten-second limit, so only the entry limit can shorten this pattern.
    // Every second entry is a pause, which leaves half of the accepted entries as events.
    manager.vibrateWith({std::vector<std::int64_t>(100000, 0), std::nullopt, false});
    const auto records = HapticRecorder::shared().records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].events.size(), HapticManager::maximumPatternEntries / 2);
}

TEST_F(HapticTest, EmptyPatternCancelsTheCurrentPlayerAndNegativeOnesAreRefused) {
    HapticEngine::setHardwareSupportsHaptics(true);
    HapticManager manager;
    manager.vibrateWith({{100}, std::nullopt, false});
    HapticRecorder::shared().clear();
    manager.vibrateWith({{}, std::nullopt, false});
    EXPECT_EQ(played(), (Played{"engineStarted", "cancelled"}));
    EXPECT_NE(manager.player(), nullptr);  // kept after cancelling

    HapticRecorder::shared().clear();
    // The fallback flag is on, yet no sound is played: on hardware with haptics a refused pattern
    // ends in a log entry and does not fall back.
    manager.vibrateWith({{100, -50, 100}, std::nullopt, true});
    EXPECT_EQ(played(), (Played{"engineStarted"}));
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.back().level, "reader");
    EXPECT_EQ(logs.back().function, "vibrateWith(_:)");
    EXPECT_EQ(logs.back().error, "Failed to play pattern: The pattern holds a negative duration.");
}

// ---- fallbacks -------------------------------------------------------------------------------

struct FallbackCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // or underscores.
    std::string name;
    bool haptics;
    const char* machine;  // iPhone7,1: ordinal 24; iPhone8,1: ordinal 25
    std::optional<std::string> style;
    bool vibrateFallback;
    // Expected records for HapticManager; the next field holds those for OldHapticManager, which
    // differ in the engine and newModelNoStyle rows.
    Played manager;
    Played oldManager;
};

class HapticFallbackTest : public uikittest::UiKitTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(HapticFallbackTest, PlaysWhatTheDeviceCan) {
    const auto& c = GetParam();
    // Hardware and machine are set before the manager exists. Both managers then get the same
    // settings, with the recorder cleared in between so that each list holds one manager's work.
    HapticEngine::setHardwareSupportsHaptics(c.haptics);
    setMachine(c.machine);
    const VibrateSettings settings{{100}, c.style, c.vibrateFallback};

    HapticManager manager;
    HapticRecorder::shared().clear();
    manager.vibrateWith(settings);
    EXPECT_EQ(played(), c.manager);

    HapticRecorder::shared().clear();
    OldHapticManager::shared().vibrateWith(settings);
    EXPECT_EQ(played(), c.oldManager);
}

const Played kSound{"sound(4095)"};
const Played kNothing{};

// With haptics, HapticManager plays the pattern on its engine, while the old manager goes by the
// style. Without haptics, iPhone7,1 ignores the style and plays the sound only if the flag allows
// it. On iPhone8,1 a named style wins over the sound, even with the flag on, as in heavy. Style
// names are case-sensitive: ImpactHeavy is unknown and ends in a selection change, whereas the
// known name selection gives impact(1), as impactMedium does. With no style, only HapticManager
// turns to the sound.
INSTANTIATE_TEST_SUITE_P(
    Matrix, HapticFallbackTest,
    ::testing::Values(
        FallbackCase{"engine", true, "iPhone8,1", "impactHeavy", true, {"engineStarted", "pattern(0:0.1)"},
                     {"prepare impact", "impact(2)"}},
        FallbackCase{"oldModelWithStyle", false, "iPhone7,1", "impactHeavy", true, kSound, kSound},
        FallbackCase{"oldModelNoFallback", false, "iPhone7,1", "impactHeavy", false, kNothing, kNothing},
        FallbackCase{"heavy", false, "iPhone8,1", "impactHeavy", true, {"prepare impact", "impact(2)"},
                     {"prepare impact", "impact(2)"}},
        FallbackCase{"light", false, "iPhone8,1", "impactLight", false, {"prepare impact", "impact(0)"},
                     {"prepare impact", "impact(0)"}},
        FallbackCase{"medium", false, "iPhone8,1", "impactMedium", false, {"prepare impact", "impact(1)"},
                     {"prepare impact", "impact(1)"}},
        FallbackCase{"selectionIsAnImpact", false, "iPhone8,1", "selection", false, {"prepare impact", "impact(1)"},
                     {"prepare impact", "impact(1)"}},
        FallbackCase{"error", false, "iPhone8,1", "notificationError", false,
                     {"prepare notification", "notification(2)"}, {"prepare notification", "notification(2)"}},
        FallbackCase{"success", false, "iPhone8,1", "notificationSuccess", false,
                     {"prepare notification", "notification(0)"}, {"prepare notification", "notification(0)"}},
        FallbackCase{"warning", false, "iPhone8,1", "notificationWarning", false,
                     {"prepare notification", "notification(1)"}, {"prepare notification", "notification(1)"}},
        FallbackCase{"unknownStyle", false, "iPhone8,1", "ImpactHeavy", false,
                     {"prepare selection", "selectionChanged"}, {"prepare selection", "selectionChanged"}},
        FallbackCase{"newModelNoStyle", false, "iPhone8,1", std::nullopt, true, kSound, kNothing},
        FallbackCase{"newModelNothingAllowed", false, "iPhone8,1", std::nullopt, false, kNothing, kNothing}),
    [](const ::testing::TestParamInfo<FallbackCase>& info) { return info.param.name; });

// ---- engine life -----------------------------------------------------------------------------

TEST_F(HapticTest, ConstructionFailureIsLoggedAndTheNextRequestMakesAnEngine) {
    HapticEngine::setHardwareSupportsHaptics(true);
    HapticRecorder::shared().injectFailure(HapticEngine::Operation::make, "busy");
    HapticManager manager;
    EXPECT_EQ(manager.engine(), nullptr);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].level, "initializ");
    EXPECT_EQ(logs[0].function, "init()");
    EXPECT_EQ(logs[0].error, "There was an error creating the engine: busy");

    manager.vibrateWith({{50}, std::nullopt, false});
    // The recorder was not cleared, so the list also shows that the failed attempt left no
    // engineCreated record: the single one belongs to this request. 50 ms becomes 0.05 s.
    EXPECT_EQ(played(), (Played{"engineCreated", "engineStarted", "pattern(0:0.05)"}));
    EXPECT_NE(manager.engine(), nullptr);
}

TEST_F(HapticTest, AnEngineThatWillNotStartIsMadeAnew) {
    HapticEngine::setHardwareSupportsHaptics(true);
    HapticManager manager;
    auto first = manager.engine();
    ASSERT_NE(first, nullptr);

    HapticRecorder::shared().clear();
    logs.clear();
    // One failure hits the start of the existing engine. The manager then makes a new engine,
    // starts it and plays on it, so the request itself is not lost.
    HapticRecorder::shared().injectFailure(HapticEngine::Operation::start, "interrupted");
    manager.vibrateWith({{50}, std::nullopt, false});
    EXPECT_EQ(played(), (Played{"engineCreated", "engineStarted", "pattern(0:0.05)"}));
    EXPECT_NE(manager.engine(), first);
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"Engine restart failed: interrupted"}));

    HapticRecorder::shared().clear();
    logs.clear();
    // Two failures also stop the replacement from starting. The manager tries no third time, and
    // the request is dropped with both errors logged.
    HapticRecorder::shared().injectFailure(HapticEngine::Operation::start, "interrupted", 2);
    manager.vibrateWith({{50}, std::nullopt, false});
    EXPECT_EQ(played(), (Played{"engineCreated"}));  // recreated, did not start: nothing plays
    // Said through the library's log (as errors of the reader level), never on standard output.
    EXPECT_EQ(logTexts(),
              (std::vector<std::string>{"Engine restart failed: interrupted", "Failed to recreate engine: interrupted"}));
    for (const auto& record : logs) {
        EXPECT_EQ(record.level, "reader");
        EXPECT_EQ(record.function, "vibrateWith(_:)");
    }
}

TEST_F(HapticTest, HandlersLogAndRestartTheEngineWhileTheManagerLives) {
    HapticEngine::setHardwareSupportsHaptics(true);
    auto manager = std::make_unique<HapticManager>();
    auto engine = manager->engine();
    engine->systemDidStop(HapticEngine::StoppedReason::audioSessionInterrupt);
    EXPECT_FALSE(engine->isRunning());
    engine->systemDidReset();
    EXPECT_TRUE(engine->isRunning());
    HapticRecorder::shared().injectFailure(HapticEngine::Operation::start, "no audio session");
    engine->systemDidReset();
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"The haptic engine stopped: audioSessionInterrupt",
                                                    "The haptic engine reset", "The haptic engine reset",
                                                    "Failed to restart the haptic engine: no audio session"}));
    for (const auto& record : logs) EXPECT_EQ(record.function, "createCallbacks()");

    // The injected failure is used up by now, so a handler that still acted would start the engine
    // and fail the last check.
    manager.reset();
    engine->systemDidReset();  // the manager is gone: nothing happens
    EXPECT_FALSE(engine->isRunning());
}

TEST_F(HapticTest, AnEngineThatFailedItsFirstStartStillRecoversFromAReset) {
    HapticEngine::setHardwareSupportsHaptics(true);
    // The constructor makes the engine but cannot start it. The manager keeps it instead of
    // dropping it, and the next request starts that same engine.
    HapticRecorder::shared().injectFailure(HapticEngine::Operation::start, "no audio session");
    HapticManager manager;
    auto engine = manager.engine();
    ASSERT_NE(engine, nullptr);
    EXPECT_FALSE(engine->isRunning());

    manager.vibrateWith({{50}, std::nullopt, false});  // the kept engine starts now
    ASSERT_EQ(manager.engine(), engine);
    engine->systemDidStop(HapticEngine::StoppedReason::audioSessionInterrupt);
    // The restart shows that the engine has its handlers, although its first start failed.
    engine->systemDidReset();
    EXPECT_TRUE(engine->isRunning());
}

TEST_F(HapticTest, PlayerFailuresAreLoggedAndNothingPlays) {
    HapticEngine::setHardwareSupportsHaptics(true);
    HapticManager manager;
    HapticRecorder::shared().clear();
    HapticRecorder::shared().injectFailure(HapticEngine::Operation::makePlayer, "no player");
    manager.vibrateWith({{50}, std::nullopt, false});
    // The first failure prevents the player from being made, this one prevents it from starting.
    // Both times the engine has already started, which is the only thing recorded.
    HapticRecorder::shared().injectFailure(HapticEngine::Operation::startPlayer, "start refused");
    manager.vibrateWith({{50}, std::nullopt, false});
    EXPECT_EQ(played(), (Played{"engineStarted", "engineStarted"}));

    // Succeeds, and so leaves a player for stop() to act on. When the cancel fails, the error is
    // logged and the manager keeps that player.
    manager.vibrateWith({{50}, std::nullopt, false});
    HapticRecorder::shared().injectFailure(HapticEngine::Operation::cancelPlayer, "cancel refused");
    auto player = manager.player();
    manager.stop();
    EXPECT_EQ(manager.player(), player);
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"Failed to play pattern: no player.",
                                                    "Failed to play pattern: start refused.",
                                                    "Failed cancel player: cancel refused."}));
    EXPECT_EQ(logs.back().function, "stop()");
}

// ---- settings --------------------------------------------------------------------------------

TEST(VibrateSettingsTest, DecodesRequiredAndOptionalKeys) {
    struct Case {
        std::string json;
        std::optional<VibrateSettings> expected;  // nullopt: decoding fails
    };
    // pattern and enableVibrateFallback are required; fallbackStyle may be missing or null.
    // Numbers must be whole, not negative and within 64 signed bits: 100.0 passes as 100, while
    // 1.5, -1 and 18446744073709551615 (2^64 - 1) fail. Types are not converted, so 1 is no
    // boolean and "100" is no number.
    const std::vector<Case> cases = {
        {R"({"pattern":[100,50,200],"fallbackStyle":"impactHeavy","enableVibrateFallback":true})",
         VibrateSettings{{100, 50, 200}, "impactHeavy", true}},
        {R"({"pattern":[],"enableVibrateFallback":false})", VibrateSettings{{}, std::nullopt, false}},
        {R"({"pattern":[100.0],"fallbackStyle":null,"enableVibrateFallback":false})",
         VibrateSettings{{100}, std::nullopt, false}},
        {R"({"pattern":[100],"fallbackStyle":"x"})", std::nullopt},
        {R"({"pattern":[100],"enableVibrateFallback":1})", std::nullopt},
        {R"({"pattern":[100],"enableVibrateFallback":null})", std::nullopt},
        {R"({"enableVibrateFallback":true})", std::nullopt},
        {R"({"pattern":"100","enableVibrateFallback":true})", std::nullopt},
        {R"({"pattern":["100"],"enableVibrateFallback":true})", std::nullopt},
        {R"({"pattern":[1.5],"enableVibrateFallback":true})", std::nullopt},
        {R"({"pattern":[100,-1],"enableVibrateFallback":true})", std::nullopt},
        {R"({"pattern":[18446744073709551615],"enableVibrateFallback":true})", std::nullopt},
        {R"({"pattern":[100],"fallbackStyle":5,"enableVibrateFallback":true})", std::nullopt},
        {R"([100])", std::nullopt},
    };
    for (const auto& c : cases) {
        auto decoded = VibrateSettings::decode(kestrevane::platform::JSONReader::parse(c.json));
        if (c.expected) {
            ASSERT_TRUE(decoded.isSuccess()) << c.json << ": " << decoded.error();
            EXPECT_EQ(decoded.value(), *c.expected) << c.json;
        } else {
            EXPECT_TRUE(decoded.isFailure()) << c.json;
        }
    }
}

TEST(VibrateSettingsTest, EncodesTheStyleOnlyWhenPresent) {
    // A missing style leaves the key out rather than writing null. The texts are compared whole,
    // so the key order counts too: pattern, fallbackStyle, enableVibrateFallback.
    EXPECT_EQ(VibrateSettings({{1, 2}, std::nullopt, true}).encode().dump(),
              R"({"pattern":[1,2],"enableVibrateFallback":true})");
    EXPECT_EQ(VibrateSettings({{}, "selection", false}).encode().dump(),
              R"({"pattern":[],"fallbackStyle":"selection","enableVibrateFallback":false})");
}

} // namespace
