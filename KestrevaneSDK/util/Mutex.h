#pragma once
// A mutex the compiler can check: Clang's thread-safety analysis (-Wthread-safety) proves that
// every field marked `KSV_GUARDED_BY(m)` is touched only while `m` is held, and that every
// function marked `KSV_REQUIRES(m)` is called with it held. Other compilers ignore the marks;
// the types behave as `std::mutex` and `std::lock_guard`.
//
//     mutable Mutex mutex_;
//     int count_ KSV_GUARDED_BY(mutex_) = 0;
//     void bumpLocked() KSV_REQUIRES(mutex_) { ++count_; }
//     void bump() { MutexLock lock(mutex_); bumpLocked(); }
#include <mutex>

#if defined(__clang__)
#define KSV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KSV_THREAD_ANNOTATION(x)
#endif

#define KSV_CAPABILITY(name) KSV_THREAD_ANNOTATION(capability(name))
#define KSV_SCOPED_CAPABILITY KSV_THREAD_ANNOTATION(scoped_lockable)
#define KSV_GUARDED_BY(mutex) KSV_THREAD_ANNOTATION(guarded_by(mutex))
#define KSV_PT_GUARDED_BY(mutex) KSV_THREAD_ANNOTATION(pt_guarded_by(mutex))
#define KSV_REQUIRES(...) KSV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define KSV_EXCLUDES(...) KSV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define KSV_ACQUIRE(...) KSV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define KSV_RELEASE(...) KSV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define KSV_TRY_ACQUIRE(...) KSV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

namespace kestrevane {

/// `std::mutex` as a capability.
class KSV_CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() KSV_ACQUIRE() { mutex_.lock(); }
    void unlock() KSV_RELEASE() { mutex_.unlock(); }
    bool try_lock() KSV_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

private:
    std::mutex mutex_;
};

/// Holds a `Mutex` from construction to the end of its scope.
class KSV_SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) KSV_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() KSV_RELEASE() { mutex_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mutex_;
};

} // namespace kestrevane
