#pragma once
// Owns the private state of a class whose definition lives in the class's source file.
//
// A header declares `struct Impl;` and holds `PrivateState<Impl> impl_;`; the source defines
// `Impl`, creates it in the constructor (`impl_(new Impl(...))`) and defines the destructor,
// where `Impl` is complete. The holder deletes what it owns, cannot be copied or moved, and
// hands out the state through `->` and `*`. It stands in for std::unique_ptr in public
// headers because every distinct std::unique_ptr<T> a header instantiates costs each file that
// includes it a measurable share of its compile time; this class costs next to nothing.

namespace kestrevane::platform {

template <class T>
class PrivateState {
public:
    /// Takes ownership of `state` (created with `new`).
    explicit PrivateState(T* state) noexcept : state_(state) {}
    ~PrivateState() {
        static_assert(sizeof(T) > 0, "the state must be complete where its owner is destroyed");
        delete state_;
    }
    PrivateState(const PrivateState&) = delete;
    PrivateState& operator=(const PrivateState&) = delete;

    T* operator->() const noexcept { return state_; }
    T& operator*() const noexcept { return *state_; }
    T* get() const noexcept { return state_; }

private:
    T* state_;
};

} // namespace kestrevane::platform
