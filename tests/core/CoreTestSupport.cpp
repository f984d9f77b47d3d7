/*
 * Gives the core tests a clean process-wide state and ways to watch what the library emits.
 * `SetUp` points storage at a new temporary folder and then replaces the shared entry object;
 * `TearDown` drains pending work and undoes this. The recorders attach to the current entry object
 * or notification center, so they must be installed after `SetUp`, and again after any further
 * call to it.
 */
#include "tests/core/CoreTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <random>

#include "KestrevaneSDK/core/Bootstrap.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "testing/network/NetworkServiceTestAccess.h"
#include "testing/platform/device/SettableReachabilityMonitor.h"
#include "testing/platform/ui/UITestSupport.h"

namespace kestrevane::testing {

NotificationRecorder::NotificationRecorder(std::vector<std::string> names, std::vector<std::string>* sequence) {
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const auto& name : names) {
        // The observer holds the recorder's own address and that of `sequence`. The recorder must
        // therefore stay where it was built, and `sequence` must outlive it.
        tokens_.push_back(center.addObserver(name, [this, sequence](const platform::Notification& n) {
            posts.push_back(n);
            if (sequence) sequence->push_back("notification:" + n.name);
        }));
    }
}

NotificationRecorder::~NotificationRecorder() {
    // Without this, a later post would call an observer whose recorder is gone.
    for (auto token : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(token);
}

std::size_t NotificationRecorder::count(const std::string& name) const {
    return static_cast<std::size_t>(
        std::count_if(posts.begin(), posts.end(), [&](const auto& n) { return n.name == name; }));
}

void CoreTest::SetUp() {
    // Tests also call `SetUp` and `TearDown` themselves to get several rounds from one fixture, so
    // events of the previous round must go.
    failures.clear();
    installServices();
    // Seeded once per process and advanced on each call, so rounds and parallel test processes get
    // different folders.
    static std::mt19937_64 random(std::random_device{}());
    temporaryFolder = std::filesystem::temp_directory_path() /
                      ("kestrevane-core-" + std::to_string(random()));
    std::filesystem::create_directories(temporaryFolder / "Caches");
    platform::FileManager::setCachesRoot((temporaryFolder / "Caches").string());
    platform::UserDefaults::setStandardFilePath((temporaryFolder / "defaults.json").string());
    platform::SettableReachabilityMonitor::installAsFactory();
    NetworkServiceTestAccess::reset(NetworkService::shared());
    // Comes last so that the new entry object is created with storage, reachability and network
    // client already in place.
    Kestrevane::setShared(std::make_shared<Kestrevane>());
}

void CoreTest::TearDown() {
    // Pending work runs first, while the objects and folders it may use still exist.
    platform::MainQueue::shared().runUntilIdle();
    NetworkServiceTestAccess::reset(NetworkService::shared());
    Kestrevane::setShared(std::make_shared<Kestrevane>());
    platform::ApplicationTestAccess::reset(platform::Application::shared());
    platform::UserDefaults::setStandardFilePath(std::nullopt);
    platform::FileManager::setCachesRoot(std::nullopt);
    platform::ReachabilityMonitor::setFactory(nullptr);
    // With an error code, a failed removal does not throw out of the clean-up.
    std::error_code ignored;
    std::filesystem::remove_all(temporaryFolder, ignored);
}

Settings CoreTest::userSettings(const std::string& userID, std::vector<std::string> tags,
                                std::optional<std::string> lang) {
    return Settings(userID, std::nullopt, false, std::move(tags), std::nullopt, std::nullopt, std::move(lang));
}

void CoreTest::start(std::optional<Settings> settings) {
    entry().initWith("service-key-0123456789", std::nullopt, std::move(settings));
}

std::shared_ptr<RecordingLogger> CoreTest::recordLogs(std::vector<KSVLogLevel> levels) {
    auto logger = std::make_shared<RecordingLogger>(std::move(levels));
    entry().setLogger(logger);
    return logger;
}

std::vector<KSVEvent::Failure>& CoreTest::recordFailures(std::vector<std::string>* sequence) {
    // The handler belongs to the current entry object and is lost when that is replaced.
    entry().failureEvent = [this, sequence](const KSVEvent::Failure& failure) {
        failures.push_back(failure);
        if (sequence) sequence->push_back("event");
    };
    return failures;
}

} // namespace kestrevane::testing
