#include "KestrevaneSDK/platform/web/webkitgtk/GLibMainLoop.h"

#include <glib.h>
#include <poll.h>

#include <algorithm>
#include <cstddef>
#include <ctime>

namespace kestrevane::platform {

// GLib's poll record is the system's: the descriptors go to ppoll as they are.
static_assert(sizeof(GPollFD) == sizeof(pollfd) && offsetof(GPollFD, fd) == offsetof(pollfd, fd) &&
                  offsetof(GPollFD, events) == offsetof(pollfd, events) &&
                  offsetof(GPollFD, revents) == offsetof(pollfd, revents),
              "GPollFD is laid out as struct pollfd");

GLibMainLoop::GLibMainLoop(GMainContext* context) : context_(context) {}

void GLibMainLoop::wake() { g_main_context_wakeup(context_); }

void GLibMainLoop::waitAndDispatch(std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    if (!g_main_context_acquire(context_)) return; // another thread runs the context
    gint maxPriority = 0;
    g_main_context_prepare(context_, &maxPriority);
    gint contextTimeout = -1;
    gint count = 0;
    for (;;) {
        const auto capacity = static_cast<gint>(records_.size() / sizeof(GPollFD));
        count = g_main_context_query(context_, maxPriority, &contextTimeout,
                                     reinterpret_cast<GPollFD*>(records_.data()), capacity);
        if (count <= capacity) break;
        records_.resize(static_cast<std::size_t>(count) * sizeof(GPollFD));
    }
    // The sooner of the pump's deadline and the context's own next timer; nanoseconds, so
    // that a timer of the main queue is not rounded up to the next millisecond.
    const auto now = steady_clock::now();
    nanoseconds wait = deadline <= now ? nanoseconds(0) : duration_cast<nanoseconds>(deadline - now);
    wait = std::min<nanoseconds>(wait, hours(1));
    if (contextTimeout >= 0) wait = std::min<nanoseconds>(wait, milliseconds(contextTimeout));
    timespec until{};
    until.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
    until.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
    auto* records = reinterpret_cast<GPollFD*>(records_.data());
    for (gint i = 0; i < count; ++i) records[i].revents = 0;
    // An interrupted or failed wait leaves every record unready: the check finds timers only.
    ::ppoll(reinterpret_cast<pollfd*>(records), static_cast<nfds_t>(count), &until, nullptr);
    if (g_main_context_check(context_, maxPriority, records, count)) g_main_context_dispatch(context_);
    g_main_context_release(context_);
}

} // namespace kestrevane::platform
