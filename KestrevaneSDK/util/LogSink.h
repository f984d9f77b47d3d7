#pragma once
// Where the shared helpers' log records go: the core's logging gate, registered by the core at
// start-up.
//
// Not registered: records are dropped, and the first one writes "Logging is not available" to
// standard error (the helpers have nowhere else to say it).
#include <memory>
#include <optional>
#include <string>

namespace kestrevane {

/// One record for the library's logging gate.
struct LogRecord {
    /// The case name of the log level ("initializ", "reader").
    std::string level;
    std::optional<std::string> message;
    std::optional<std::string> error;
    std::string function;
    int line = 0;
};

class LogSink {
public:
    virtual ~LogSink() = default;
    /// Hands `record` to the logging gate, which drops it unless logging is on. Calling thread.
    virtual void log(const LogRecord& record) = 0;

    static std::shared_ptr<LogSink> fallback();
};

/// Writes `record` through the registered log sink.
void utilLog(LogRecord record);

} // namespace kestrevane
