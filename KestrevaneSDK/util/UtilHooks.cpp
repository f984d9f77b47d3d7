/*
 * Builds one process-wide set of hook slots on first use and logs through it.
 */
#include "KestrevaneSDK/util/UtilHooks.h"

namespace kestrevane {

UtilHooks& UtilHooks::shared() {
    static UtilHooks hooks;
    return hooks;
}

void utilLog(UtilHooks::LogRecord record) {
    if (auto& log = UtilHooks::shared().log) log(record);
}

} // namespace kestrevane
