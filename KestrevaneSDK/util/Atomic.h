#pragma once
// A value guarded by its own lock.
//
// Reading copies the value while the lock is held; writing replaces it while the lock is held.
// A read followed by a write is two separate holds; use `mutate` when a change must be one
// step (no update of another thread lost in between). The lock is never held while the caller
// uses a copy. Safe from any thread.
#include <utility>

#include "KestrevaneSDK/util/Mutex.h"

namespace kestrevane {

template <class T>
class Atomic {
public:
    Atomic() : value() {}
    explicit Atomic(T initial) : value(std::move(initial)) {}
    Atomic(const Atomic& other) : value(other.wrappedValue()) {}
    Atomic& operator=(const Atomic& other) {
        if (this != &other) setWrappedValue(other.wrappedValue());
        return *this;
    }

    /// A copy of the value.
    T wrappedValue() const {
        MutexLock guard(lock);
        return value;
    }
    /// Replaces the value.
    void setWrappedValue(T newValue) {
        MutexLock guard(lock);
        value = std::move(newValue);
    }
    /// Runs `change` on the value under one hold of the lock; `change` must not use this
    /// object itself.
    template <class Change>
    void mutate(Change&& change) {
        MutexLock guard(lock);
        std::forward<Change>(change)(value);
    }

private:
    mutable Mutex lock;
    T value KSV_GUARDED_BY(lock);
};

} // namespace kestrevane
