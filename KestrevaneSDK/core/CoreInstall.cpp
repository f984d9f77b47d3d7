#include "KestrevaneSDK/core/CoreInstall.h"

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/util/UtilHooks.h"

namespace kestrevane {

void installCoreServices() {
    // Both slots read the entry object when called, never while it is being created.
    UtilHooks& hooks = UtilHooks::shared();
    hooks.log = [](const UtilHooks::LogRecord& record) {
        KSVLogLevel level = logLevelFromCaseName(record.level).value_or(KSVLogLevel::all);
        logIfEnabled(level, record.message, std::nullopt, record.error, std::nullopt,
                     record.function, record.line);
    };
    hooks.settingsLanguage = []() -> std::optional<std::string> {
        auto settings = Kestrevane::shared().settings();
        return settings ? settings->lang() : std::nullopt;
    };
}

} // namespace kestrevane
