#pragma once
// Shared set-up of the core tests: a fresh entry object and network client per test, caches
// and user defaults in a temporary folder, a settable reachability probe, and recorders for
// notifications, failure events and log records.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/KSVLoggerProtocol.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "testing/ScopedService.h"
#include "testing/ServiceStubs.h"

namespace kestrevane::testing {

/// A host logger that keeps every record it receives.
class RecordingLogger : public KSVLoggerProtocol {
public:
    explicit RecordingLogger(std::vector<KSVLogLevel> levels) : levels_(std::move(levels)) {}
    std::vector<KSVLogLevel> level() const override { return levels_; }
    void setLevel(std::vector<KSVLogLevel> levels) override { levels_ = std::move(levels); }
    void log(const KSVLogObject& object) override { records.push_back(object); }
    std::vector<KSVLogObject> records;

private:
    std::vector<KSVLogLevel> levels_;
};

/// Records the posts of some notification names, in order, with their user info.
class NotificationRecorder {
public:
    explicit NotificationRecorder(std::vector<std::string> names, std::vector<std::string>* sequence = nullptr);
    ~NotificationRecorder();
    std::vector<platform::Notification> posts;
    std::size_t count(const std::string& name) const;

private:
    std::vector<platform::NotificationCenter::Token> tokens_;
};

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Kestrevane& entry() { return Kestrevane::shared(); }
    NetworkService& network() { return NetworkService::shared(); }
    /// Settings with `userID`, no signature, not anonymous.
    static Settings userSettings(const std::string& userID, std::vector<std::string> tags = {},
                                 std::optional<std::string> lang = std::nullopt);
    /// Starts the library with a key and `settings`.
    void start(std::optional<Settings> settings);
    /// Installs a recording logger for `levels` and returns it.
    std::shared_ptr<RecordingLogger> recordLogs(std::vector<KSVLogLevel> levels = {KSVLogLevel::all});
    /// Records failure events delivered to the host.
    std::vector<KSVEvent::Failure>& recordFailures(std::vector<std::string>* sequence = nullptr);

    std::filesystem::path temporaryFolder;
    std::vector<KSVEvent::Failure> failures;
};

} // namespace kestrevane::testing
