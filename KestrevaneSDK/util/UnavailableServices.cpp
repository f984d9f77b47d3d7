// The shared helpers' fallbacks for the services of higher areas that nobody registered, and
// the one place a not-available notice is written.
#include <cstdio>

#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/ImageDownloads.h"
#include "KestrevaneSDK/util/LoadedEditor.h"
#include "KestrevaneSDK/util/LogSink.h"
#include "KestrevaneSDK/util/PlaceholderTables.h"
#include "KestrevaneSDK/util/SettingsLanguage.h"

namespace kestrevane {

// Asks for registered() rather than get(), so a notice reaches either a registered sink or stderr,
// and not the fallback sink, whose own log would only report itself unavailable.
void sayUnavailable(const std::string& notice, const std::string& level, const char* function) {
    if (auto sink = AreaService<LogSink>::registered()) {
        sink->log(LogRecord{level, notice, std::nullopt, function, 0});
        return;
    }
    std::fprintf(stderr, "Kestrevane: %s\n", notice.c_str());
    std::fflush(stderr);
}

// Uses the result of get() without a null test, so it relies on get() yielding a sink.
void utilLog(LogRecord record) { AreaService<LogSink>::get()->log(record); }

namespace {

class UnavailableLogSink final : public Unavailable<LogSink> {
public:
    UnavailableLogSink() : Unavailable("Logging", "initializ") {}
    // The record's content is dropped; only the name of the called method, from __func__, is
    // passed on, as in the other fallbacks.
    void log(const LogRecord&) override { unavailable(__func__); }
};

class UnavailableSettingsLanguage final : public Unavailable<SettingsLanguage> {
public:
    UnavailableSettingsLanguage() : Unavailable("Settings language", "initializ") {}
    std::optional<std::string> language() override {
        unavailable(__func__);
        return std::nullopt;
    }
};

class UnavailableImageDownloads final : public Unavailable<ImageDownloads> {
public:
    UnavailableImageDownloads() : Unavailable("Image downloader", "network") {}
    // The completion runs before getImage returns, with nullptr as for a failed download, so a
    // waiting caller still gets its answer; applyDownloadedImage ignores that null image. An empty
    // completion is skipped.
    void getImage(const platform::URL&, Completion completion) override {
        unavailable(__func__);
        if (completion) completion(nullptr);
    }
};

class UnavailablePlaceholderSource final : public Unavailable<PlaceholderSource> {
public:
    UnavailablePlaceholderSource() : Unavailable("Placeholder source", "initializ") {}
    // Callers get default-constructed tables, so they need no separate path for a missing source.
    PlaceholderTables tables() override {
        unavailable(__func__);
        return {};
    }
};

class UnavailableLoadedEditor final : public Unavailable<LoadedEditor> {
public:
    UnavailableLoadedEditor() : Unavailable("Loaded editor service", "initializ") {}
    std::optional<LoadedEditorFolder> folder() override {
        unavailable(__func__);
        return std::nullopt;
    }
};

} // namespace

// Each fallback call makes a new object. Defining these factories here lets the concrete classes
// stay in the unnamed namespace, reachable only through their interfaces.
std::shared_ptr<LogSink> LogSink::fallback() { return std::make_shared<UnavailableLogSink>(); }
std::shared_ptr<SettingsLanguage> SettingsLanguage::fallback() {
    return std::make_shared<UnavailableSettingsLanguage>();
}
std::shared_ptr<ImageDownloads> ImageDownloads::fallback() {
    return std::make_shared<UnavailableImageDownloads>();
}
std::shared_ptr<PlaceholderSource> PlaceholderSource::fallback() {
    return std::make_shared<UnavailablePlaceholderSource>();
}
std::shared_ptr<LoadedEditor> LoadedEditor::fallback() { return std::make_shared<UnavailableLoadedEditor>(); }

} // namespace kestrevane
