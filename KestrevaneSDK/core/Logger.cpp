/*
 * Formats log records as text blocks and sends them to `output_` or to standard error. The mutex
 * guards only the level list; log takes no lock, so a custom output may be called from several
 * threads at once. Levels are not checked here: log prints whatever it is given.
 */
#include "KestrevaneSDK/core/Logger.h"

#include <cstdio>

#include "KestrevaneSDK/core/DateFormatterCache.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"

namespace kestrevane {

// The null output leaves `output_` empty, which log takes as standard error.
Logger::Logger(std::vector<KSVLogLevel> levels) : Logger(std::move(levels), nullptr) {}

Logger::Logger(std::vector<KSVLogLevel> levels, Output output)
    : level_(std::move(levels)), output_(std::move(output)) {}

// Returns a copy, so the caller can search it while another thread calls setLevel.
std::vector<KSVLogLevel> Logger::level() const {
    std::lock_guard lock(mutex_);
    return level_;
}

void Logger::setLevel(std::vector<KSVLogLevel> levels) {
    std::lock_guard lock(mutex_);
    level_ = std::move(levels);
}

std::string Logger::consoleBlock(const KSVLogObject& object, double date) {
    std::string text = "\n[KestrevaneSDK] -> [";
    text += caseName(object.data.level);
    text += "] -> [";
    text += DateFormatterCache::formatter("HH:mm:ss.SSS")->string(date);
    text += "]:";
    text += "\n\tData: (";
    text += object.data.function;
    text += " + ";
    text += std::to_string(object.data.line);
    if (object.message) text += "\n\tMessage: " + *object.message;
    if (object.warning) text += "\n\tWarning: " + *object.warning;
    if (object.error) text += "\n\tError: " + *object.error;
    if (object.cURL) text += "\n" + *object.cURL;
    return text;
}

void Logger::log(const KSVLogObject& object) {
    std::string text = consoleBlock(object, platform::Clock::shared().now());
    if (output_) {
        output_(text);
        return;
    }
    // A library's log is kept apart from the host's own output.
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace kestrevane
