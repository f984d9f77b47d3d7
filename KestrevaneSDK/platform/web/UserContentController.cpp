/*
 * Keeps a list of named, weakly held message handlers and routes each message to the one
 * registered under its name. A refused registration or an undeliverable message goes into a
 * diagnostic list that grows until the controller is destroyed. User scripts are simply stored in
 * the order they were added.
 */
#include "KestrevaneSDK/platform/web/UserContentController.h"

#include <algorithm>

#include "KestrevaneSDK/platform/web/ScriptMessage.h"

namespace kestrevane::platform {

std::shared_ptr<UserContentController> UserContentController::create() {
    return std::make_shared<UserContentController>();
}

UserContentController::UserContentController() = default;
UserContentController::~UserContentController() = default;

bool UserContentController::add(const std::shared_ptr<ScriptMessageHandler>& handler, const std::string& name) {
    if (!handler) {
        refused_.push_back("Attempt to add a null script message handler with name '" + name + "'");
        return false;
    }
    auto taken = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
    // An entry whose handler has been destroyed still holds its name; it must be removed before
    // the name can be registered again.
    if (taken != entries_.end()) {
        refused_.push_back("Attempt to add script message handler with name '" + name +
                           "' when one already exists");
        return false;
    }
    entries_.push_back(Entry{name, handler});
    return true;
}

void UserContentController::removeScriptMessageHandler(const std::string& name) {
    std::erase_if(entries_, [&](const Entry& e) { return e.name == name; });
}

void UserContentController::removeAllScriptMessageHandlers() { entries_.clear(); }

std::vector<std::string> UserContentController::handlerNames() const {
    std::vector<std::string> names;
    names.reserve(entries_.size());
    for (const auto& entry : entries_) names.push_back(entry.name);
    return names;
}

std::shared_ptr<ScriptMessageHandler> UserContentController::handler(const std::string& name) const {
    for (const auto& entry : entries_) {
        // Null for a destroyed handler, the same result as for an unknown name, so deliver treats
        // both alike.
        if (entry.name == name) return entry.handler.lock();
    }
    return nullptr;
}

void UserContentController::addUserScript(UserScript script) { userScripts_.push_back(std::move(script)); }

void UserContentController::removeAllUserScripts() { userScripts_.clear(); }

bool UserContentController::deliver(const ScriptMessage& message) {
    // The strong reference keeps the handler alive through the call, even if it removes its own
    // registration or its other owners let go meanwhile.
    auto target = handler(message.name);
    if (!target) {
        dropped_.push_back(message);
        return false;
    }
    target->userContentController(*this, message);
    return true;
}

} // namespace kestrevane::platform
