#pragma once
// Turns the observation of one property of an observable object into handler calls, for as
// long as the observer lives.
//
// A target is observable when it offers
//   Token addObserver(const std::string& keyPath, KeyValueObserver::Callback callback);
//   void  removeObserver(Token token);
// and calls each callback with the key path that changed and a change dictionary holding the
// new value under "new" (KeyValueObserver::newKey), on the thread that made the change.
// A platform Progress is observable too: its key path "fractionCompleted" delivers the new
// fraction as a double; no other key path of a Progress ever changes.
//
// What callers may rely on:
// - The handler receives only changes of the observer's own key path, with the key path and
//   the change dictionary, on the thread that changed the property (move to the main queue
//   yourself for UI work).
// - Once the observer is destroyed, the handler is never called again: destruction waits for
//   a call in progress on another thread (a handler may destroy its own observer).
// - The observer keeps its target alive.
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/Progress.h"
#include "KestrevaneSDK/platform/foundation/UserInfo.h"

namespace kestrevane {

/// The change dictionary of one observed change: the new value under "new".
using KeyValueChange = platform::UserInfo;

/// A target whose key paths a KeyValueObserver can follow (see above).
template <class Target>
concept KeyValueObservable =
    requires(Target& target, const std::string& keyPath,
             std::function<void(const std::string&, const KeyValueChange&)> callback) {
        { target.addObserver(keyPath, callback) } -> std::convertible_to<std::uint64_t>;
        target.removeObserver(target.addObserver(keyPath, callback));
    };

class KeyValueObserver {
public:
    using Change = KeyValueChange;
    using Handler = std::function<void(const std::string& keyPath, const std::optional<Change>& change)>;
    /// What an observable target calls on every change of an observed key path.
    using Callback = std::function<void(const std::string& keyPath, const Change& change)>;

    static constexpr const char* newKey = "new";

    /// Registers for `keyPath` of `target` at once; the handler may be called before this
    /// returns on another thread that changes the property.
    template <KeyValueObservable Target>
    KeyValueObserver(std::shared_ptr<Target> target, std::string keyPath, Handler handler)
        : keyPath(std::move(keyPath)),
          target(target),
          state_(std::make_shared<State>(std::move(handler))) {
        auto token = target->addObserver(this->keyPath, makeCallback());
        std::weak_ptr<Target> weakTarget = target;
        unregister_ = [weakTarget, token] {
            if (auto strong = weakTarget.lock()) strong->removeObserver(token);
        };
    }

    /// Observes a progress object; see above for its key paths.
    KeyValueObserver(std::shared_ptr<platform::Progress> target, std::string keyPath, Handler handler);

    ~KeyValueObserver();
    KeyValueObserver(const KeyValueObserver&) = delete;
    KeyValueObserver& operator=(const KeyValueObserver&) = delete;

    const std::string slug = "KeyValueObserver";
    const std::string keyPath;

private:
    struct State {
        explicit State(Handler handler) : handlerBlock(std::move(handler)) {}
        std::recursive_mutex mutex;
        bool active = true;
        Handler handlerBlock;
    };

    Callback makeCallback() const;

    std::shared_ptr<void> target;
    std::shared_ptr<State> state_;
    std::function<void()> unregister_;
};

} // namespace kestrevane
