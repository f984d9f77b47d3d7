/*
 * Puts a recording logger in place of the shared Kestrevane one and restores the earlier logger on
 * destruction, so nested recorders must end in reverse order. The logger's mutex guards the list
 * that log() fills and the recorder copies or empties.
 */
#include "testing/ScopedLogRecorder.h"

#include <mutex>
#include <utility>

#include "KestrevaneSDK/core/Kestrevane.h"

namespace kestrevane::testing {

class ScopedLogRecorder::Logger final : public KSVLoggerProtocol {
public:
    std::vector<KSVLogLevel> level() const override { return {KSVLogLevel::all}; }
    void setLevel(std::vector<KSVLogLevel>) override {}
    void log(const KSVLogObject& object) override {
        std::lock_guard lock(mutex);
        records.push_back(object);
    }

    mutable std::mutex mutex;
    std::vector<KSVLogObject> records;
};

ScopedLogRecorder::ScopedLogRecorder()
    : logger_(std::make_shared<Logger>()), previous_(Kestrevane::shared().logger()) {
    Kestrevane::shared().setLogger(logger_);
}

ScopedLogRecorder::~ScopedLogRecorder() { Kestrevane::shared().setLogger(previous_); }

std::vector<KSVLogObject> ScopedLogRecorder::records() const {
    std::lock_guard lock(logger_->mutex);
    return logger_->records;
}

std::vector<std::string> ScopedLogRecorder::takeTexts() {
    std::vector<KSVLogObject> taken;
    {
        std::lock_guard lock(logger_->mutex);
        // A swap under the lock empties the list at once; a record logged meanwhile waits for the
        // next take.
        taken.swap(logger_->records);
    }
    std::vector<std::string> texts;
    for (const auto& record : taken) {
        // A record with none of the three still gives an empty string.
        texts.push_back(record.message ? *record.message : record.warning ? *record.warning : record.error.value_or(""));
    }
    return texts;
}

} // namespace kestrevane::testing
