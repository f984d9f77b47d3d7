#pragma once
// The notifications a library page observes: each calls one method of the page while the page
// lives (the observer holds it weakly). Main thread, as the notification centre calls.
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"

namespace kestrevane {

/// Registers one observer per (name, method) for `page` (the owner of the observers); the
/// tokens, for removing them. `page` must be owned by a shared pointer.
template <class Page>
std::vector<platform::NotificationCenter::Token> observeNotifications(
    Page& page,
    std::initializer_list<std::pair<const char*, void (Page::*)(const platform::Notification&)>> entries) {
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<Page> weak = std::static_pointer_cast<Page>(page.shared_from_this());
    std::vector<platform::NotificationCenter::Token> tokens;
    for (const auto& [name, method] : entries) {
        tokens.push_back(center.addObserver(
            name,
            [weak, method = method](const platform::Notification& notification) {
                if (auto alive = weak.lock()) ((*alive).*method)(notification);
            },
            &page));
    }
    return tokens;
}

} // namespace kestrevane
