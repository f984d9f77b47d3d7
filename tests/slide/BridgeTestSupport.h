#pragma once
// Set-up of the script bridge tests: the slide-page set-up with a log recorder, and pages that
// are driven only through posted script messages.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/KSVLoggerProtocol.h"
#include "tests/slide/SlidePageTestSupport.h"

namespace kestrevane::testing {

/// Keeps every log record.
class BridgeLogRecorder : public KSVLoggerProtocol {
public:
    std::vector<KSVLogLevel> level() const override { return {KSVLogLevel::all}; }
    void setLevel(std::vector<KSVLogLevel>) override {}
    void log(const KSVLogObject& object) override;
    std::vector<KSVLogObject> records(KSVLogLevel level) const;
    /// The warning texts of level js.
    std::vector<std::string> scriptWarnings() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<KSVLogObject> records_;
};

class SlideBridgeTest : public SlidePageTest {
protected:
    void SetUp() override;
    void TearDown() override;

    /// A visible page in a window whose layout reported itself ready through the bridge, with
    /// its first slide pushed and loaded (scripts so far are consumed by `newScripts`).
    std::shared_ptr<CurrentStoryView> readyPage(const std::shared_ptr<Story>& story);
    /// The page posts `body` under `name` (from a sub-frame when asked); the main queue runs.
    void post(CurrentStoryView& page, const std::string& name, nlohmann::json body, bool mainFrame = true);
    /// As `post`, with the JSON text of `body` as the posted value.
    void postJSON(CurrentStoryView& page, const std::string& name, const nlohmann::json& body, bool mainFrame = true);

    std::shared_ptr<BridgeLogRecorder> logger;
    std::vector<KSVEvent::Story> storyEvents;
    std::vector<KSVEvent::Game> gameEvents;
};

} // namespace kestrevane::testing
