#pragma once
// The default logger: prints each record as one console block.
//
// Block layout (each part on its own line, absent parts omitted):
//   "\n[KestrevaneSDK] -> [<level>] -> [HH:mm:ss.SSS]:"
//   "\n\tData: (<function> + <line>"
//   "\n\tMessage: ...", "\n\tWarning: ...", "\n\tError: ...", then "\n<cURL>"
// written to standard error (never standard output, which is the host's) in one write followed
// by a line feed. The time is the clock's "now" in the current time zone.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/KSVLoggerProtocol.h"

namespace kestrevane {

class Logger : public KSVLoggerProtocol {
public:
    using Output = std::function<void(const std::string& text)>;

    /// A logger with `levels`, printing to standard error.
    explicit Logger(std::vector<KSVLogLevel> levels);
    /// A logger with `levels` whose blocks go to `output` (the text without the final line
    /// feed).
    Logger(std::vector<KSVLogLevel> levels, Output output);

    std::vector<KSVLogLevel> level() const override;
    void setLevel(std::vector<KSVLogLevel> levels) override;
    void log(const KSVLogObject& object) override;

    /// The console block of `object` stamped with `date` (seconds since 1970).
    static std::string consoleBlock(const KSVLogObject& object, double date);

private:
    mutable std::mutex mutex_;
    std::vector<KSVLogLevel> level_;
    Output output_;
};

} // namespace kestrevane
