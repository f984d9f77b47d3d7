#include "testing/gtest/TestEnvironment.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/Bootstrap.h"
#include "KestrevaneSDK/platform/device/ReachabilityMonitor.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/Locale.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "testing/platform/device/HapticRecorder.h"
#include "testing/platform/device/MotionDriver.h"
#include "testing/platform/device/SettableReachabilityMonitor.h"
#include "testing/platform/ui/UITestSupport.h"
#include "testing/platform/web/WebViewDriver.h"

namespace kestrevane::testing {

namespace {

// The process's own scratch folder: caches root and standard user defaults live in it, so
// no test touches the user's real folders and every test process starts empty.
struct ScratchFolder {
    std::string root;
    std::string caches;
    std::string defaultsFile;
    pid_t owner = 0;
};

ScratchFolder& scratch() {
    static ScratchFolder folder;
    return folder;
}

void removeScratchFolder() {
    // A forked child (death tests) must not remove its parent's folder.
    if (scratch().root.empty() || ::getpid() != scratch().owner) return;
    platform::FileManager::defaultManager().removeItem(scratch().root);
}

constexpr const char* kScratchPrefix = "kestrevane-tests-";

// Removes scratch folders of test processes that died without cleaning up (a crash or an
// abort skips the exit handler). A live process holds the lock file in its folder.
void removeAbandonedScratchFolders() {
    auto& files = platform::FileManager::defaultManager();
    std::string temporary = platform::FileManager::temporaryDirectory();
    auto names = files.contentsOfDirectory(temporary);
    if (names.isFailure()) return;
    for (const auto& name : names.value()) {
        if (name.rfind(kScratchPrefix, 0) != 0) continue;
        std::string folder = temporary + "/" + name;
        int lock = ::open((folder + "/.lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (lock < 0) continue;
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) files.removeItem(folder);
        ::close(lock);
    }
}

void createScratchFolder() {
    removeAbandonedScratchFolders();
    std::string pattern = platform::FileManager::temporaryDirectory() + "/" + kScratchPrefix + "XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "test environment: cannot create a scratch folder in %s\n",
                     platform::FileManager::temporaryDirectory().c_str());
        std::abort();
    }
    auto& folder = scratch();
    folder.root = pattern;
    folder.caches = folder.root + "/caches";
    folder.defaultsFile = folder.root + "/defaults/UserDefaults.json";
    folder.owner = ::getpid();
    // Held (never closed) while the process lives; see removeAbandonedScratchFolders.
    // Locked before it gets its name, so no sweeper ever sees it unlocked.
    std::string unnamed = folder.root + "/.lock-new";
    int lock = ::open(unnamed.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0)
        ::rename(unnamed.c_str(), (folder.root + "/.lock").c_str());
    std::atexit(removeScratchFolder);
}

// Values that would otherwise come from the machine, fixed so tests read the same everywhere.
void pointPlatformAtTestValues() {
    const auto& folder = scratch();
    platform::FileManager::setCachesRoot(folder.caches);
    if (platform::UserDefaults::standard().filePath() != folder.defaultsFile)
        platform::UserDefaults::setStandardFilePath(folder.defaultsFile);
    platform::Locale::setPreferredLanguages(std::vector<std::string>{"en-US"});
    platform::Locale::setCurrentRegionCode("US");
    // Reachability follows a settable monitor (reachable over wifi) rather than the machine.
    platform::SettableReachabilityMonitor::installAsFactory(platform::ReachabilityMonitor::Connection::wifi);
    // Web views get the driver's recording engine; haptics go to the recorder.
    platform::WebViewDriver::install();
    platform::HapticRecorder::install();
    // No motion sensor unless a test gives the device one.
    platform::MotionDriver::reset();
}

class ResetBetweenTests : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { resetTestEnvironment(); }
};

} // namespace

void installTestEnvironment() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    platform::Clock::shared().useVirtualTime(kTestStartDate);
    createScratchFolder();
    pointPlatformAtTestValues();
    platform::resetUIForTesting();
    installServices();
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBetweenTests);
}

void resetTestEnvironment() {
    platform::MainQueue::shared().discardPending();
    platform::Clock::shared().useVirtualTime(kTestStartDate);
    pointPlatformAtTestValues();
    platform::resetUIForTesting();
}

} // namespace kestrevane::testing
