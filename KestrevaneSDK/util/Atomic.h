#pragma once
// A value guarded by its own lock.
//
// Reading copies the value while the lock is held; writing replaces it while the lock is held.
// A read followed by a write is two separate holds; use `mutate` when a change must be one
// step (no update of another thread lost in between). The lock is never held while the caller
// uses a copy. Safe from any thread.
#include <mutex>
#include <utility>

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
        std::lock_guard guard(lock);
        return value;
    }
    /// Replaces the value.
    void setWrappedValue(T newValue) {
        std::lock_guard guard(lock);
        value = std::move(newValue);
    }
    /// Runs `change` on the value under one hold of the lock; `change` must not use this
    /// object itself.
    template <class Change>
    void mutate(Change&& change) {
        std::lock_guard guard(lock);
        std::forward<Change>(change)(value);
    }

private:
    mutable std::mutex lock;
    T value;
};

} // namespace kestrevane
