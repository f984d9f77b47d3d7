#pragma once
// Shared fixture of the UI-kit tests: a clean UI, device and haptics state per test, and a
// recorder of the helpers' log records in place of the core's logging.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/device/DeviceInfo.h"
#include "KestrevaneSDK/platform/device/HapticEngine.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/util/LogSink.h"
#include "testing/ScopedService.h"
#include "testing/platform/device/HapticRecorder.h"
#include "testing/platform/ui/UITestSupport.h"

namespace kestrevane::uikittest {

class UiKitTest : public ::testing::Test {
protected:
    void SetUp() override {
        logSink_.emplace(std::make_shared<RecordingSink>(logs));
        platform::resetUIForTesting();
        platform::resetHapticsForTesting();
        platform::DeviceInfo::setCurrent(std::nullopt);
    }
    void TearDown() override {
        platform::MainQueue::shared().advance(10);  // let animations and transitions end
        platform::resetUIForTesting();
        platform::resetHapticsForTesting();
        platform::DeviceInfo::setCurrent(std::nullopt);
        logSink_.reset();
    }

    /// Makes the current device report `machine` as its machine identifier.
    static void setMachine(const std::string& machine) {
        auto info = platform::DeviceInfo::current();
        info.machine = machine;
        platform::DeviceInfo::setCurrent(info);
    }
    static void advance(double seconds) { platform::MainQueue::shared().advance(seconds); }

    /// The texts (message, else error) of the log records so far.
    std::vector<std::string> logTexts() const {
        std::vector<std::string> texts;
        for (const auto& record : logs) texts.push_back(record.message.value_or(record.error.value_or("")));
        return texts;
    }

    std::vector<LogRecord> logs;

private:
    class RecordingSink final : public LogSink {
    public:
        explicit RecordingSink(std::vector<LogRecord>& records) : records_(records) {}
        void log(const LogRecord& record) override { records_.push_back(record); }

    private:
        std::vector<LogRecord>& records_;
    };
    std::optional<testing::ScopedService<LogSink>> logSink_;
};

} // namespace kestrevane::uikittest
