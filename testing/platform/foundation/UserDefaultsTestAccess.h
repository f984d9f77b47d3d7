#pragma once
// Reaches the user defaults' test hooks: a call inside each write, made once the write took
// the values and before it encodes them (on the thread making the write), and a wait for the
// writer queue.
#include <functional>

namespace kestrevane::platform {

class UserDefaults;

struct UserDefaultsTestAccess {
    /// `hook` runs in every write of `defaults` between taking the values and encoding them;
    /// nullptr: none.
    static void setWhileEncoding(UserDefaults& defaults, std::function<void()> hook);
    /// Returns once the writer queue of `defaults` ran everything queued before the call.
    static void waitForWriter(UserDefaults& defaults);
};

} // namespace kestrevane::platform
