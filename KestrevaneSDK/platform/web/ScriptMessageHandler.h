#pragma once
// Receives the script messages posted under the names it is registered for. Called on the
// main thread, once per message, in the order the page posted them.
namespace kestrevane::platform {

class UserContentController;
struct ScriptMessage;

class ScriptMessageHandler {
public:
    virtual ~ScriptMessageHandler() = default;
    virtual void userContentController(UserContentController& controller, const ScriptMessage& message) = 0;
};

} // namespace kestrevane::platform
