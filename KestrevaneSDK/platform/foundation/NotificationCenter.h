#pragma once
// The notification centre: synchronous delivery on the posting thread, to observers in the
// order they registered. Observers are removed by token or by owner; an observer removed
// while a post is in progress receives nothing further from it.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KestrevaneSDK/platform/foundation/PrivateState.h"
#include "KestrevaneSDK/platform/foundation/UserInfo.h"

namespace kestrevane::platform {

struct Notification {
    std::string name;
    /// The posting object, if any (an opaque identity; never dereferenced by the centre).
    const void* object = nullptr;
    UserInfo userInfo;
};

class NotificationCenter {
public:
    using Token = std::uint64_t;
    using Handler = std::function<void(const Notification&)>;

    /// The process-wide centre.
    static NotificationCenter& defaultCenter();
    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    /// Observes `name` (every name when empty) from `object` (any object when null).
    /// `owner` groups observers for `removeObserver(owner)`; it is only compared.
    Token addObserver(std::string name, Handler handler, const void* owner = nullptr,
                      const void* object = nullptr);
    void removeObserver(Token token);
    /// Removes every observer registered with `owner`.
    void removeObserver(const void* owner);
    /// Removes `owner`'s observers of one name.
    void removeObserver(const void* owner, const std::string& name);

    void post(const Notification& notification);
    void post(std::string name, UserInfo userInfo = {}, const void* object = nullptr);

    /// True when a post of `name` from `object` would reach an observer now. A poster whose
    /// notification is costly to build may skip it when nobody listens; an observer added
    /// later hears only later posts.
    bool hasObserver(std::string_view name, const void* object = nullptr) const;

    /// Observers currently registered for `name` (for tests and diagnostics).
    std::size_t observerCount(const std::string& name) const;

private:
    struct Entry;
    void removeWhere(const std::function<bool(const Entry&)>& match);

    // Observers by observed name ("" for every name), each list in the order added.
    struct Observers;
    mutable std::mutex mutex_;
    PrivateState<Observers> byName_;
    Token nextToken_ = 1;
};

/// An observer registration that removes itself when destroyed.
class ObserverToken {
public:
    ObserverToken() = default;
    ObserverToken(NotificationCenter& center, NotificationCenter::Token token)
        : center_(&center), token_(token) {}
    ObserverToken(ObserverToken&& other) noexcept { *this = std::move(other); }
    ObserverToken& operator=(ObserverToken&& other) noexcept {
        if (this != &other) {
            reset();
            center_ = other.center_;
            token_ = other.token_;
            other.center_ = nullptr;
        }
        return *this;
    }
    ~ObserverToken() { reset(); }
    void reset() {
        if (center_) center_->removeObserver(token_);
        center_ = nullptr;
    }

private:
    NotificationCenter* center_ = nullptr;
    NotificationCenter::Token token_ = 0;
};

} // namespace kestrevane::platform
