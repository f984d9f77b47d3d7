#pragma once
// The slots through which the shared helpers reach the areas above them. The core fills
// `log` and `settingsLanguage`, the network client `getImage`, in their install functions
// (see KestrevaneSDK/Bootstrap.cpp); they are not changed afterwards.
//
// An empty slot means "that service is absent": nothing is logged, the layout direction is
// unspecified, and an image download fails (the image view keeps its image).
#include <functional>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/media/Image.h"

namespace kestrevane {

struct UtilHooks {
    static UtilHooks& shared();

    /// One record for the library's logging gate.
    struct LogRecord {
        /// The case name of the log level ("initializ", "reader").
        std::string level;
        std::optional<std::string> message;
        std::optional<std::string> error;
        std::string function;
        int line = 0;
    };

    /// Hands a record to the logging gate (which drops it unless logging is on).
    std::function<void(const LogRecord&)> log;
    /// The language identifier of the entry object's current settings; nullopt without
    /// settings or language.
    std::function<std::optional<std::string>()> settingsLanguage;
    /// The network client's cached image download: the completion receives the image, or
    /// nullptr on any failure, exactly once, on any queue.
    std::function<void(const platform::URL& url, std::function<void(platform::Image::Pointer)> completion)>
        getImage;
};

/// Writes `record` through `UtilHooks::shared().log` when the slot is filled.
void utilLog(UtilHooks::LogRecord record);

} // namespace kestrevane
