#include "KestrevaneSDK/core/CoreInstall.h"

#include <memory>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/LogSink.h"
#include "KestrevaneSDK/util/PlaceholderTables.h"
#include "KestrevaneSDK/util/SettingsLanguage.h"

namespace kestrevane {

namespace {

// Both read the entry object when called, never while it is being created.

/// The helpers' records go through the library's logging gate.
class CoreLogSink final : public LogSink {
public:
    void log(const LogRecord& record) override {
        KSVLogLevel level = logLevelFromCaseName(record.level).value_or(KSVLogLevel::all);
        logIfEnabled(level, record.message, std::nullopt, record.error, std::nullopt, record.function, record.line);
    }
};

class CoreSettingsLanguage final : public SettingsLanguage {
public:
    std::optional<std::string> language() override {
        auto settings = Kestrevane::shared().settings();
        return settings ? settings->lang() : std::nullopt;
    }
};

/// Content substitution reads the entry object's placeholder tables.
class EntryPlaceholderSource final : public PlaceholderSource {
public:
    PlaceholderTables tables() override { return Kestrevane::shared().placeholderTables(); }
};

} // namespace

void installCoreServices() {
    AreaService<LogSink>::set(std::make_shared<CoreLogSink>());
    AreaService<SettingsLanguage>::set(std::make_shared<CoreSettingsLanguage>());
    AreaService<PlaceholderSource>::set(std::make_shared<EntryPlaceholderSource>());
}

} // namespace kestrevane
