// A host whose own thread, below the process's priority, makes the library's first thread: it
// lowers no thread the library starts later. The program's host thread takes a nice value 10
// above the process's and starts the first workers; afterwards each class's workers must run at
// the process's value plus the class's step (userInteractive +0, userInitiated +2, defaultQoS
// +4, utility +7, background +10, never past 19) whether started from that thread, from the
// main thread or from background work, and a thread started at the process's priority must get
// the process's value. The platform suite runs it without the right to raise priorities, as a
// person's machine runs a host.
//
// It prints every thread that ran at another value and exits with 1 when there was one.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "KestrevaneSDK/platform/dispatch/DispatchGroup.h"
#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/ThreadPriority.h"

using kestrevane::platform::DispatchQueue;
using kestrevane::platform::DispatchSemaphore;
using QoS = DispatchQueue::QoS;

namespace {

int ownNice() {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    return errno == 0 ? nice : -100;
}

int processNice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid())); }

struct ClassStep {
    QoS qos;
    int step;
    const char* name;
};
constexpr ClassStep kClassSteps[] = {
    {QoS::userInteractive, 0, "userInteractive"}, {QoS::userInitiated, 2, "userInitiated"},
    {QoS::defaultQoS, 4, "defaultQoS"},           {QoS::utility, 7, "utility"},
    {QoS::background, 10, "background"},
};

std::ostringstream wrong;

// Each class's worker, on a new queue (whose first item starts its thread) asked for from the
// calling thread.
void checkClasses(const char* from) {
    for (const auto& entry : kClassSteps) {
        auto queue = DispatchQueue::create("priority-host", DispatchQueue::Attributes::serial, entry.qos);
        auto nice = std::make_shared<int>(-100);
        auto ran = std::make_shared<DispatchSemaphore>(0);
        queue->async([nice, ran] {
            *nice = ownNice();
            ran->signal();
        });
        const int expected = std::min(processNice() + entry.step, 19);
        if (!ran->wait(60)) wrong << entry.name << " from " << from << ": did not run\n";
        else if (*nice != expected) wrong << entry.name << " from " << from << ": " << *nice << " for " << expected << "\n";
    }
    int nice = -100;
    kestrevane::platform::threads::startAtProcessPriority([&nice] { nice = ownNice(); }).join();
    if (nice != processNice()) wrong << "process priority from " << from << ": " << nice << " for " << processNice() << "\n";
}

} // namespace

int main() {
    std::thread host([] {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), std::min(processNice() + 10, 19));
        checkClasses("the host's thread");
    });
    host.join();
    checkClasses("the main thread");
    DispatchSemaphore done(0);
    DispatchQueue::global(QoS::background).async([&done] {
        checkClasses("background work");
        done.signal();
    });
    if (!done.wait(120)) wrong << "background work did not end\n";
    std::fputs(wrong.str().c_str(), stdout);
    return wrong.str().empty() ? 0 : 1;
}
