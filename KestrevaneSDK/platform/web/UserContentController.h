#pragma once
// The script-message handlers and user scripts of the web views that share this controller.
//
// Handlers are registered by name, in order. The controller does not keep a handler alive (it
// holds it weakly, so a view that is its own web view's handler is not retained by it); a
// message for a handler that has gone away is dropped. Registering a name that is taken is
// refused (false) and recorded, as is every dropped message. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/web/ScriptMessageHandler.h"
#include "KestrevaneSDK/platform/web/UserScript.h"

namespace kestrevane::platform {

class UserContentController {
public:
    static std::shared_ptr<UserContentController> create();
    UserContentController();
    ~UserContentController();

    /// Registers `handler` under `name`; false (and a recorded refusal) when the name is
    /// registered already (even when its handler has gone), or `handler` is null.
    bool add(const std::shared_ptr<ScriptMessageHandler>& handler, const std::string& name);
    /// Removes the handler of `name`; nothing when there is none.
    void removeScriptMessageHandler(const std::string& name);
    void removeAllScriptMessageHandlers();
    /// Registered names in registration order.
    std::vector<std::string> handlerNames() const;
    /// The live handler of `name`, or null.
    std::shared_ptr<ScriptMessageHandler> handler(const std::string& name) const;

    void addUserScript(UserScript script);
    void removeAllUserScripts();
    const std::vector<UserScript>& userScripts() const { return userScripts_; }

    /// Hands `message` to the handler of its name (synchronously, on the calling main thread);
    /// false when there is none and the message was dropped. Web views call this.
    bool deliver(const ScriptMessage& message);

    // ---- diagnostics ---------------------------------------------------------------------------
    /// A description of every refused registration, oldest first.
    const std::vector<std::string>& refusedRegistrations() const { return refused_; }
    /// Every message that found no live handler, oldest first.
    const std::vector<ScriptMessage>& droppedMessages() const { return dropped_; }

private:
    struct Entry {
        std::string name;
        std::weak_ptr<ScriptMessageHandler> handler;
    };
    std::vector<Entry> entries_;
    std::vector<UserScript> userScripts_;
    std::vector<std::string> refused_;
    std::vector<ScriptMessage> dropped_;
};

} // namespace kestrevane::platform
