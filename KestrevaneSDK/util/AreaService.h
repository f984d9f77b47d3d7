#pragma once
// How a lower area calls a higher one.
//
// The lower area declares a small interface named for the job (a reader presenter, a file
// cache, a statistics sink), with a static `fallback()` that makes the stand-in used while
// nothing is registered; the higher area implements the interface and registers it at
// start-up (KestrevaneSDK/Bootstrap.cpp runs every area's install function):
//
//     AreaService<ReaderPresenter>::set(std::make_shared<Presenter>());   // higher area
//     AreaService<ReaderPresenter>::get()->showSingleStory(...);          // lower area
//
// `get()` never answers null: while nothing is registered it answers the fallback, which says
// once that the service is not available (see `Unavailable`) and still answers every caller
// exactly once, with what the operation's contract gives for "no result" (false, nothing, an
// error, an empty list). Any thread.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace kestrevane {

template <class Interface>
class AreaService {
public:
    using Pointer = std::shared_ptr<Interface>;

    /// The registered implementation, else the declaring area's fallback.
    static Pointer get() {
        State& state = shared();
        std::lock_guard lock(state.mutex);
        if (state.registered) return state.registered;
        if (!state.fallback) state.fallback = Interface::fallback();
        return state.fallback;
    }

    /// Registers `implementation` and answers the one registered before (nullptr when none).
    /// Registering nullptr withdraws the service: from then on callers get a new fallback,
    /// which says once more that the service is not available.
    static Pointer set(Pointer implementation) {
        State& state = shared();
        std::lock_guard lock(state.mutex);
        Pointer previous = std::move(state.registered);
        state.registered = std::move(implementation);
        if (!state.registered) state.fallback = nullptr;
        return previous;
    }

    /// The registered implementation, or nullptr.
    static Pointer registered() {
        State& state = shared();
        std::lock_guard lock(state.mutex);
        return state.registered;
    }

private:
    struct State {
        std::mutex mutex;
        Pointer registered;
        Pointer fallback;
    };
    // Never destroyed: work still running while the process exits may ask for a service.
    static State& shared() {
        static State* state = new State;
        return *state;
    }
};

/// Writes a not-available notice through the library's logging, or to standard error when no
/// logging is registered. Used by `Unavailable`.
void sayUnavailable(const std::string& notice, const std::string& level, const char* function);

/// The base of a fallback: `Interface` with the notice it gives once.
///
/// `unavailable(function)` writes "<name> is not available" the first time any operation of
/// this fallback runs, as a message at the log level whose case name is `level` ("reader",
/// "cache", …); later calls write nothing. The record goes through the library's logging
/// (`LogSink`); when that itself is not registered, the notice goes to standard error instead.
template <class Interface>
class Unavailable : public Interface {
public:
    Unavailable(std::string name, std::string level) : name_(std::move(name)), level_(std::move(level)) {}

    /// "<name> is not available": the notice, also the reason a failed caller is given.
    std::string reason() const { return name_ + " is not available"; }

protected:
    void unavailable(const char* function) const {
        if (said_.exchange(true)) return;
        sayUnavailable(reason(), level_, function);
    }

private:
    std::string name_;
    std::string level_;
    mutable std::atomic<bool> said_{false};
};

} // namespace kestrevane
