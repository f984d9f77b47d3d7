#pragma once
// Shared fixture of the UI-kit tests: a clean UI, device, haptics and hook state per test,
// and a recorder of the helpers' log records.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/device/DeviceInfo.h"
#include "KestrevaneSDK/platform/device/HapticEngine.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/util/UtilHooks.h"
#include "testing/platform/device/HapticRecorder.h"
#include "testing/platform/ui/UITestSupport.h"

namespace kestrevane::uikittest {

class UiKitTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedHooks_ = UtilHooks::shared();
        UtilHooks::shared() = UtilHooks{};
        UtilHooks::shared().log = [this](const UtilHooks::LogRecord& record) { logs.push_back(record); };
        platform::resetUIForTesting();
        platform::resetHapticsForTesting();
        platform::DeviceInfo::setCurrent(std::nullopt);
    }
    void TearDown() override {
        platform::MainQueue::shared().advance(10);  // let animations and transitions end
        platform::resetUIForTesting();
        platform::resetHapticsForTesting();
        platform::DeviceInfo::setCurrent(std::nullopt);
        UtilHooks::shared() = savedHooks_;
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

    std::vector<UtilHooks::LogRecord> logs;

private:
    UtilHooks savedHooks_;
};

} // namespace kestrevane::uikittest
