/*
 * Puts threads to sleep on a 32-bit counter through the Linux futex call and wakes them again. The
 * kernel lets a thread sleep only if the counter still equals the value it passed in, and each
 * wake changes the counter first, so a sleeper that read it before the wake returns at once.
 */
#include "KestrevaneSDK/platform/dispatch/WakeSignal.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace kestrevane::platform {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the signal's value is the word the kernel sleeps on");

bool WakeSignal::sleepUntil(std::uint32_t seen, std::chrono::steady_clock::time_point deadline) {
    using std::chrono::duration_cast;
    using std::chrono::nanoseconds;
    // The steady clock is the monotonic clock; the kernel takes the deadline as is.
    const auto sinceEpoch = duration_cast<nanoseconds>(deadline.time_since_epoch()).count();
    // A negative time would be refused with EINVAL, which the return below would report as true.
    if (sinceEpoch <= 0) return false;
    timespec until{};
    until.tv_sec = static_cast<time_t>(sinceEpoch / 1'000'000'000);
    until.tv_nsec = static_cast<long>(sinceEpoch % 1'000'000'000);
    // FUTEX_WAIT_BITSET takes an absolute time, where FUTEX_WAIT would take a duration.
    const long result = ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&value_),
                                  FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, seen, &until, nullptr,
                                  FUTEX_BITSET_MATCH_ANY);
    // A wake, a changed counter (EAGAIN) and an interrupting signal (EINTR) all give true, so the
    // caller must check its condition again.
    return !(result == -1 && errno == ETIMEDOUT);
}

void WakeSignal::sleep(std::uint32_t seen) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&value_), FUTEX_WAIT | FUTEX_PRIVATE_FLAG, seen, nullptr,
              nullptr, 0);
}

void WakeSignal::wake(int count) {
    value_.fetch_add(1);
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&value_), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, count,
              nullptr, nullptr, 0);
}

} // namespace kestrevane::platform
