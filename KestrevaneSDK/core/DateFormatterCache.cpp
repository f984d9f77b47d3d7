/*
 * Looks up or builds the formatter under one lock, so threads asking for the same new text share
 * one object.
 */
#include "KestrevaneSDK/core/DateFormatterCache.h"

#include <map>
#include <mutex>

namespace kestrevane {

std::shared_ptr<const platform::DateFormatter> DateFormatterCache::formatter(const std::string& format) {
    static std::mutex mutex;
    // Never freed, so the map is not destroyed at exit while other code may still use it.
    static auto& formatters = *new std::map<std::string, std::shared_ptr<const platform::DateFormatter>>;
    std::lock_guard lock(mutex);
    // Inserts a null pointer for a new text, which the next line fills.
    auto& entry = formatters[format];
    if (!entry) entry = std::make_shared<const platform::DateFormatter>(format);
    return entry;
}

} // namespace kestrevane
