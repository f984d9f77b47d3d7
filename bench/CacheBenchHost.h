#pragma once
// The library set up as a host would set it up, for the content-cache benchmark programs: its
// caches and user defaults in a scratch folder of the process (removed when it ends), the real
// clock, a connected network, logging off, and a local backend whose CA it trusts.
//
// The scratch folder is in memory (/dev/shm) when the machine has one: the figures compare the
// library's own work at two sizes or against a reference, and the flush latency of a shared
// disk (milliseconds, varying a hundredfold) would drown them.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/BenchLibrary.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "testing/LocalBackend.h"
#include "testing/ServiceKeyMaker.h"

namespace kestrevane::bench {

inline void prepareCacheHost(const std::string& name) {
    prepareHost(name, std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                 : std::filesystem::temp_directory_path());
}

/// Starts the library against `backend` (no session is opened).
inline void startAgainst(const testing::LocalBackend& backend) {
    NetworkService::shared().setCABundlePath(backend.caBundlePath());
    Kestrevane::shared().initWith(testing::ServiceKeyMaker::make(backend.host()), std::nullopt,
                                  Settings("bench-user", std::nullopt, false, {}));
}

/// Threads of the process now (the "Threads:" line of /proc/self/status); -1 if unreadable.
inline int processThreads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return -1;
}

} // namespace kestrevane::bench
