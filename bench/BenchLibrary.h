#pragma once
// The library set up as a host would set it up, for the benchmark programs: its caches and
// user defaults in a scratch folder of the process, the real clock, a connected network, and
// a service key that points it at a local backend (whose CA it trusts).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "KestrevaneSDK/core/Bootstrap.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/SessionService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "testing/ServiceKeyMaker.h"
#include "testing/platform/device/SettableReachabilityMonitor.h"

namespace kestrevane::bench {

/// Caches, defaults and reachability of a scratch host; the folder goes when the process ends.
inline void prepareHost(const std::string& name,
                        const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
    static const std::filesystem::path scratch =
        parent / ("kestrevane-bench-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch / "caches");
    platform::FileManager::setCachesRoot((scratch / "caches").string());
    platform::UserDefaults::setStandardFilePath((scratch / "defaults.json").string());
    std::atexit([] {
        std::error_code error;
        std::filesystem::remove_all(scratch, error);
    });
    installServices();
    platform::SettableReachabilityMonitor::installAsFactory(platform::ReachabilityMonitor::Connection::wifi);
    Kestrevane::shared().isLoggingEnabled = false;
}

/// Points the library at the backend at `host` ("127.0.0.1:<port>") signed in as `userID`.
inline void pointAt(const std::string& host, const std::string& caBundlePath, const std::string& userID) {
    NetworkService::shared().setCABundlePath(caBundlePath);
    Kestrevane::shared().initWith(testing::ServiceKeyMaker::make(host), std::nullopt,
                                  Settings(userID, std::nullopt, false, {}));
}

/// Opens the server session; exits the program when it cannot.
inline void openSession() {
    bool opened = false;
    SessionService::getSession([&] { opened = true; });
    if (!platform::MainQueue::shared().waitPumping([&] { return opened; }, 30) || !NetworkService::shared().session()) {
        std::fprintf(stderr, "bench: the session did not open\n");
        std::exit(1);
    }
}

/// Runs one client operation and pumps the main queue until its completion ran; false when it
/// failed or did not end within 30 s.
template <class Start>
bool completes(Start&& start) {
    bool done = false;
    bool succeeded = false;
    start([&](NetworkResult result) {
        succeeded = result.isSuccess();
        done = true;
    });
    return platform::MainQueue::shared().waitPumping([&] { return done; }, 30) && succeeded;
}

} // namespace kestrevane::bench
