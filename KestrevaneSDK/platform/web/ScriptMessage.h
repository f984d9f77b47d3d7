#pragma once
// A message a page script posts to a named handler
// (`window.webkit.messageHandlers.<name>.postMessage(body)`). The body is the posted value as
// JSON: a string, number, boolean, null, object or array.
#include <string>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/web/FrameInfo.h"

namespace kestrevane::platform {

struct ScriptMessage {
    std::string name;
    nlohmann::json body;
    FrameInfo frameInfo;

    friend bool operator==(const ScriptMessage&, const ScriptMessage&) = default;
};

} // namespace kestrevane::platform
