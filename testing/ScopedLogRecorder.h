#pragma once
// While one lives, the library's log records (every level) come to it instead of going to the
// logger in place, which it puts back when it goes. Records may arrive on any thread.
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/KSVLogObject.h"
#include "KestrevaneSDK/core/KSVLoggerProtocol.h"

namespace kestrevane::testing {

class ScopedLogRecorder {
public:
    ScopedLogRecorder();
    ~ScopedLogRecorder();
    ScopedLogRecorder(const ScopedLogRecorder&) = delete;
    ScopedLogRecorder& operator=(const ScopedLogRecorder&) = delete;

    /// The records so far, in order.
    std::vector<KSVLogObject> records() const;
    /// The message, warning or error text of each record so far (the first present), in
    /// order; the records are then forgotten.
    std::vector<std::string> takeTexts();

private:
    class Logger;
    std::shared_ptr<Logger> logger_;
    std::shared_ptr<KSVLoggerProtocol> previous_;
};

} // namespace kestrevane::testing
