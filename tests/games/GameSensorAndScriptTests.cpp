// The motion sensor behind the game page's sensor messages, and the answer scripts the game
// reader builds: their exact text, and that each one parses as a script whatever it carries.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "KestrevaneSDK/games/AccelerometerManager.h"
#include "KestrevaneSDK/games/GameScripts.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "testing/JavaScriptSyntax.h"
#include "testing/platform/device/MotionDriver.h"

namespace kestrevane::testing {

namespace {

// Collects what a manager's two handlers deliver. They capture it by reference, so it is declared
// before the manager and has to outlive it.
struct SensorRecord {
    std::vector<AccelerometerData> readings;
    std::vector<std::string> errors;
};

// Returns null when make refuses the frequency. Errors are stored as the finished script rather
// than as the error object, so a test compares the exact text.
std::shared_ptr<AccelerometerManager> recordingSensor(double frequency, SensorRecord& record) {
    auto manager = AccelerometerManager::make(frequency);
    if (!manager) return nullptr;
    manager->dataHandler = [&record](const AccelerometerData& data) { record.readings.push_back(data); };
    manager->errorHandler = [&record](const AccelerometerError& error) {
        record.errors.push_back(GameScripts::sensorError(error));
    };
    return manager;
}

// Fed updates wait in the main queue, so a test has to call this before it looks for them in the
// record.
void pumpSensor() { platform::MainQueue::shared().runUntilIdle(); }

} // namespace

TEST(GameSensor, FrequencyGivesThePeriodOnlyForAFiniteNumberAboveZero) {
    struct Case {
        double frequency;
        bool made;
    };
    // Infinity needs a refusal of its own: it is above zero, yet 1 / infinity would give a period
    // of 0. NaN fails every ordered comparison, so a check written as frequency <= 0 would let it
    // through. The accepted 50 gives a period of 0.02.
    const Case cases[] = {{50, true},
                          {0, false},
                          {-5, false},
                          {std::numeric_limits<double>::quiet_NaN(), false},
                          {std::numeric_limits<double>::infinity(), false},
                          {-std::numeric_limits<double>::infinity(), false}};
    for (const auto& c : cases) {
        auto manager = AccelerometerManager::make(c.frequency);
        EXPECT_EQ(manager != nullptr, c.made) << c.frequency;
        if (manager) {
            EXPECT_DOUBLE_EQ(manager->updateFrequency, 1.0 / c.frequency);
            // Checked on both objects, because the manager's own field could be right while the
            // motion manager was never told.
            EXPECT_DOUBLE_EQ(manager->motionManager->deviceMotionUpdateInterval(), 1.0 / c.frequency);
        }
    }
}

TEST(GameSensor, WithoutASensorStartFailsAndSaysNotReadable) {
    SensorRecord record;
    auto manager = recordingSensor(50, record);
    EXPECT_FALSE(manager->start());
    // No pumpSensor() comes before this, so the error has to be reported while start() runs and
    // not through the main queue.
    EXPECT_EQ(record.errors,
              std::vector<std::string>{"userAccelerationSensorCbError('NotReadableError','Accelerometer not available');"});
    EXPECT_EQ(platform::MotionDriver::activeManagers(), 0u);
}

// Three updates go in and take different ways out: the reading reaches dataHandler, the error
// reaches errorHandler, and the update with neither reaches errorHandler with a fixed message.
TEST(GameSensor, ReadingsErrorsAndEmptyUpdatesReachTheHandlersUntilStopped) {
    platform::MotionDriver::setAvailable(true);
    SensorRecord record;
    auto manager = recordingSensor(50, record);
    ASSERT_TRUE(manager->start());
    platform::MotionDriver::feed(1, 0, -0.5);
    platform::MotionDriver::feedError("Motion 'busy'");
    platform::MotionDriver::feedEmpty();
    pumpSensor();
    ASSERT_EQ(record.readings.size(), 1u);
    // Each axis arrives multiplied by -9.81: 1 becomes -9.81, 0 becomes negative zero and -0.5
    // becomes 4.905. The text keeps the sign of the zero.
    EXPECT_EQ(GameScripts::sensorRead(record.readings[0]), "userAccelerationSensorCbRead('-9.81','-0.0','4.905');");
    EXPECT_EQ(record.errors, (std::vector<std::string>{
                                 "userAccelerationSensorCbError('RuntimeError','Runtime error: Motion \\'busy\\'');",
                                 "userAccelerationSensorCbError('RuntimeError','Runtime error: Data not received');"}));

    // An update already queued when the sensor stops is not delivered; a new start resumes.
    platform::MotionDriver::feed(0.1, 0, 0);
    manager->stop();
    pumpSensor();
    EXPECT_EQ(record.readings.size(), 1u);
    ASSERT_TRUE(manager->start());
    platform::MotionDriver::feed(0.1, 0, 0);
    pumpSensor();
    ASSERT_EQ(record.readings.size(), 2u);
    // The factor is already in the stored reading and not added by the script. 0.1 times -9.81 is
    // not exact in a double, and the text shows the rounding.
    EXPECT_EQ(GameScripts::sensorNumber(record.readings[1].x), "-0.9810000000000001");

    // A manager that goes stops its updates.
    manager = nullptr;
    EXPECT_EQ(platform::MotionDriver::activeManagers(), 0u);
}

TEST(GameScripts, SensorNumbersAreShortestRoundTripTexts) {
    struct Case {
        double value;
        const char* text;
    };
    // The pairs sit around the changes of notation: 0.0001 is written out but 1e-05 is not, and
    // 1.235e15 is written out but 1e16 is not. Whole numbers written out end in ".0".
    const Case cases[] = {{0.0, "0.0"},          {-0.0, "-0.0"},       {-9.81, "-9.81"},     {4.905, "4.905"},
                          {100000.0, "100000.0"}, {1e-05, "1e-05"},     {0.0001, "0.0001"},   {1e16, "1e+16"},
                          {123.5e13, "1235000000000000.0"},              {std::numeric_limits<double>::infinity(), "inf"}};
    for (const auto& c : cases) EXPECT_EQ(GameScripts::sensorNumber(c.value), c.text) << c.value;
}

TEST(GameScripts, AnswerScriptsKeepHostileValuesInsideTheirLiterals) {
    // Each part would break a quoted literal if it stayed raw: the quote would end it and make
    // alert(1) a statement of its own, the line feed is not allowed inside it, and the final
    // backslash would swallow the closing quote.
    const std::string hostile = "x'); alert(1); ('\n\\";
    struct Case {
        std::string script;
        std::string expected; // exact text for plain values, empty for the hostile ones
    };
    const std::vector<Case> cases = {
        {GameScripts::shareComplete("s1", true), "share_complete('s1', true);"},
        {GameScripts::shareComplete(hostile, false), ""},
        {GameScripts::goodsWidgetComplete("w1"), "goodsWidgetComplete('w1');"},
        {GameScripts::goodsWidgetComplete(hostile), ""},
        {GameScripts::localData("app.cb", "k", "{}"), "app.cb('k','{}');"},
        {GameScripts::localData("cb", hostile, hostile), ""},
        {GameScripts::apiAnswer("cb", R"({"a":"b"})"), R"(cb('{\"a\":\"b\"}'))"},
        {GameScripts::apiAnswer("cb", hostile), ""},
        {GameScripts::editorCallback("done", R"({"id":"1","response":{"file":null}})"),
         "if (window.editorApi && \"done\" in window.editorApi) {\n    window.editorApi[\"done\"]('{\\\"id\\\":\\\"1\\\","
         "\\\"response\\\":{\\\"file\\\":null}}');\n}"},
        {GameScripts::editorCallback("done", hostile), ""},
        {GameScripts::sensorError(AccelerometerError::runtimeError(hostile)), ""},
        {GameScripts::sensorActivate(), "userAccelerationSensorCbActivate();"},
    };
    for (const auto& c : cases) {
        if (!c.expected.empty()) {
            EXPECT_EQ(c.script, c.expected);
        }
        auto outcome = JavaScriptSyntax::check(c.script);
        EXPECT_TRUE(outcome.isValid()) << c.script << "\n" << outcome.diagnostics;
        // The quote, line feed and backslash of a hostile value are escaped, so it stays one literal.
        if (c.expected.empty()) {
            // Parsing alone would also accept a script that had dropped or changed the value, so
            // the whole escaped text is looked for as well.
            EXPECT_NE(c.script.find(R"(x\'); alert(1); (\'\n\\)"), std::string::npos) << c.script;
        }
    }
}

} // namespace kestrevane::testing
