/*
 * Keeps observers in lists by observed name under one mutex, and calls handlers synchronously on
 * the posting thread. A post gathers the matching entries under the lock and calls them after
 * releasing it, so a handler may itself post, add or remove observers. Entries are shared, so one
 * removed during a post stays alive until that post is done with it.
 */
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <map>

namespace kestrevane::platform {

struct NotificationCenter::Entry {
    Token token;
    std::string name;
    const void* owner;
    const void* object;
    Handler handler;
    // Written under the mutex but read by post without it, hence atomic.
    std::atomic<bool> removed{false};
};

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: observers may post from background threads during exit.
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

struct NotificationCenter::Observers : std::map<std::string, std::vector<std::shared_ptr<Entry>>> {};

NotificationCenter::NotificationCenter() : byName_(new Observers) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter::Token NotificationCenter::addObserver(std::string name, Handler handler,
                                                          const void* owner, const void* object) {
    std::lock_guard lock(mutex_);
    auto entry = std::make_shared<Entry>();
    // Taking the token and appending under one lock keeps every list ascending by token, which the
    // merge in post depends on.
    entry->token = nextToken_++;
    entry->name = std::move(name);
    entry->owner = owner;
    entry->object = object;
    entry->handler = std::move(handler);
    (*byName_)[entry->name].push_back(entry);
    return entry->token;
}

void NotificationCenter::removeObserver(Token token) {
    removeWhere([token](const Entry& entry) { return entry.token == token; });
}

void NotificationCenter::removeObserver(const void* owner) {
    // Null is the default owner, so matching it would remove all observers registered without one.
    if (!owner) return;
    removeWhere([owner](const Entry& entry) { return entry.owner == owner; });
}

void NotificationCenter::removeObserver(const void* owner, const std::string& name) {
    if (!owner) return;
    removeWhere([owner, &name](const Entry& entry) { return entry.owner == owner && entry.name == name; });
}

void NotificationCenter::removeWhere(const std::function<bool(const Entry&)>& match) {
    // Destroying a handler can run destructors of what it captured, and these may call the centre;
    // the mutex is not recursive, so that must happen unlocked. Being declared before the lock,
    // this vector is destroyed after it.
    std::vector<std::shared_ptr<Entry>> removed; // handlers are released after the lock
    std::lock_guard lock(mutex_);
    for (auto it = byName_->begin(); it != byName_->end();) {
        std::erase_if(it->second, [&](const std::shared_ptr<Entry>& entry) {
            if (!match(*entry)) return false;
            entry->removed = true;
            removed.push_back(entry);
            return true;
        });
        it = it->second.empty() ? byName_->erase(it) : std::next(it);
    }
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<Entry>> matching;
    {
        // Only the observers of this name and of every name are looked at; merged by token,
        // they keep the order in which they were added.
        std::lock_guard lock(mutex_);
        static const auto& none = *new std::vector<std::shared_ptr<Entry>>();
        auto named = byName_->find(notification.name);
        // An empty name already finds the every-name list through `named`; a second lookup would
        // deliver twice.
        auto every = notification.name.empty() ? byName_->end() : byName_->find(std::string());
        const auto& a = named == byName_->end() ? none : named->second;
        const auto& b = every == byName_->end() ? none : every->second;
        auto wanted = [&](const std::shared_ptr<Entry>& entry) {
            return !entry->object || entry->object == notification.object;
        };
        std::size_t i = 0, j = 0;
        while (i < a.size() || j < b.size()) {
            // Takes the smaller token next: tokens 1 and 4 in a with 2 in b give 1, 2, 4.
            const bool takeA = j == b.size() || (i < a.size() && a[i]->token < b[j]->token);
            const auto& entry = takeA ? a[i++] : b[j++];
            if (wanted(entry)) matching.push_back(entry);
        }
    }
    for (const auto& entry : matching) {
        // An earlier handler or another thread may have removed the entry since it was gathered. A
        // handler already running on another thread is not waited for.
        if (!entry->removed) entry->handler(notification);
    }
}

void NotificationCenter::post(std::string name, UserInfo userInfo, const void* object) {
    post(Notification{std::move(name), object, std::move(userInfo)});
}

bool NotificationCenter::hasObserver(std::string_view name, const void* object) const {
    std::lock_guard lock(mutex_);
    const auto hears = [&](const std::string& observed) {
        const auto found = byName_->find(observed);
        return found != byName_->end() &&
               std::any_of(found->second.begin(), found->second.end(), [&](const std::shared_ptr<Entry>& entry) {
                   return !entry->object || entry->object == object;
               });
    };
    return hears(std::string(name)) || (!name.empty() && hears(std::string()));
}

std::size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto found = byName_->find(name);
    return found == byName_->end() ? 0 : found->second.size();
}

} // namespace kestrevane::platform
