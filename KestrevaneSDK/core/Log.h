#pragma once
// The logging gate every log statement of the library goes through.
//
// A record is built only while the entry object's `isLoggingEnabled` is on and the current
// logger's level list holds `all` or the record's level; it is then handed to the logger
// synchronously on the calling thread. The current service key never appears in a record:
// every occurrence in the message, warning, error or cURL text is replaced by its mask.
#include <optional>
#include <string>

#include "KestrevaneSDK/core/KSVLogLevel.h"

namespace kestrevane {

void logIfEnabled(KSVLogLevel level, std::optional<std::string> message,
                  std::optional<std::string> warning, std::optional<std::string> error,
                  std::optional<std::string> cURL, const std::string& function, int line);

/// Shorthands for the common single-part records.
inline void logMessage(KSVLogLevel level, std::string message, const std::string& function, int line) {
    logIfEnabled(level, std::move(message), std::nullopt, std::nullopt, std::nullopt, function, line);
}
inline void logWarning(KSVLogLevel level, std::string warning, const std::string& function, int line) {
    logIfEnabled(level, std::nullopt, std::move(warning), std::nullopt, std::nullopt, function, line);
}
inline void logError(KSVLogLevel level, std::string error, const std::string& function, int line) {
    logIfEnabled(level, std::nullopt, std::nullopt, std::move(error), std::nullopt, function, line);
}

/// The printable form of a service key: its last four characters after "****" for keys
/// longer than eight bytes, "****" otherwise.
std::string maskedServiceKey(const std::string& key);
/// `text` with every occurrence of `key` replaced by its mask (unchanged for an empty key).
std::string redactingServiceKey(std::string text, const std::string& key);

} // namespace kestrevane
