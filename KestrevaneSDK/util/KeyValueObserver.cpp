/*
 * Links a target's change callbacks to one handler through a shared State. makeCallback() captures
 * that State, not the observer, so a late callback still finds a valid mutex. The destructor
 * unregisters first and then clears active under the lock, which silences callbacks already on
 * their way.
 */
#include "KestrevaneSDK/util/KeyValueObserver.h"

namespace kestrevane {

KeyValueObserver::Callback KeyValueObserver::makeCallback() const {
    return [state = state_, observed = keyPath](const std::string& changed, const Change& change) {
        if (changed != observed) return;
        // Held during the handler call, so destruction on another thread waits; being recursive,
        // it lets the handler destroy its own observer.
        std::lock_guard lock(state->mutex);
        if (!state->active || !state->handlerBlock) return;
        state->handlerBlock(changed, change);
    };
}

KeyValueObserver::KeyValueObserver(std::shared_ptr<platform::Progress> target, std::string keyPath,
                                   Handler handler)
    : keyPath(std::move(keyPath)), target(target), state_(std::make_shared<State>(std::move(handler))) {
    // unregister_ stays empty on this path, and the destructor then skips it.
    if (!target || this->keyPath != "fractionCompleted") return;
    auto token = target->addFractionObserver(
        [callback = makeCallback(), observed = this->keyPath](double fraction) {
            callback(observed, Change{{newKey, fraction}});
        });
    std::weak_ptr<platform::Progress> weakTarget = target;
    unregister_ = [weakTarget, token] {
        if (auto strong = weakTarget.lock()) strong->removeFractionObserver(token);
    };
}

KeyValueObserver::~KeyValueObserver() {
    if (unregister_) unregister_();
    std::lock_guard lock(state_->mutex);
    state_->active = false;
}

} // namespace kestrevane
