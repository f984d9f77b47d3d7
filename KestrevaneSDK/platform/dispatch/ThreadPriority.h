#pragma once
// Internal to platform/: the threads the platform starts for its queues and its own loops, each
// at the scheduling priority of its quality-of-service class whichever thread asks for it, and
// how many items a concurrent queue runs at once.
//
// A class is a nice value above the process's own (its first thread's): userInteractive +0,
// beside the main thread; userInitiated +2; defaultQoS +4; utility +7; background +10 (never
// past 19). A new thread takes its starter's nice value, and a thread that may not raise
// priorities (no CAP_SYS_NICE, as on a person's machine) can never lower its own again; so a
// thread is started by the asking thread only when that one's nice value is at most the
// class's (the new thread then raises its own), and otherwise by one starter thread that keeps
// the process's own priority. The starter is made by a thread at the process's own priority:
// the program's first thread while it loads, or (in a forked child) the first such thread that
// starts a thread; never by a thread below it, whichever thread makes the library's first
// thread. Until it exists a thread below the process's priority starts its threads itself, at
// its own. Where the system refuses a priority the thread runs at the one it has: a start never
// fails for it.
#include <functional>
#include <thread>

#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"

namespace kestrevane::platform::threads {

/// The processors this process may run on: the machine's count or the processors its affinity
/// mask allows, the smaller, and at least 2. Counted once, at the first call.
int processorCount();

/// The nice value the threads of `qos` run at: the process's own plus the class's step.
int niceValueOf(DispatchQueue::QoS qos);

/// Runs `body` on a new detached thread at `qos`'s priority, started here or soon by the
/// starter thread. False when no thread could be made here: nothing runs. When the starter
/// cannot make one, it runs `unstarted` (on its own thread, holding no lock) instead of `body`.
bool startDetached(DispatchQueue::QoS qos, std::function<void()> body, std::function<void()> unstarted);

/// A new joinable thread running `body` at the process's own priority (userInteractive). The
/// caller waits while the starter makes it, when it has to. Throws std::system_error when no
/// thread can be made.
std::thread startAtProcessPriority(std::function<void()> body);

} // namespace kestrevane::platform::threads
