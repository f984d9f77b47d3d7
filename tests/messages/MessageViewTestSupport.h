#pragma once
// Set-up of the message view tests: the library started for "user-1" against a local HTTPS
// backend with a session that allows statistics (message events reach the backend), shared
// assets complete, and a recorder of log records. Messages are made from small JSON objects
// whose page is cached as the preloader leaves it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/KSVLoggerProtocol.h"
#include "KestrevaneSDK/messages/IAMContentView.h"
#include "KestrevaneSDK/messages/IAMessage.h"
#include "testing/LocalBackend.h"
#include "testing/RecordedRequest.h"

namespace kestrevane::testing {

/// Keeps every log record.
class MessageLogRecorder : public KSVLoggerProtocol {
public:
    std::vector<KSVLogLevel> level() const override { return {KSVLogLevel::all}; }
    void setLevel(std::vector<KSVLogLevel>) override {}
    void log(const KSVLogObject& object) override;
    /// The warning texts of level js.
    std::vector<std::string> scriptWarnings() const;
    /// The message texts of level iam.
    std::vector<std::string> messageLines() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<KSVLogObject> records_;
};

/// What a content view asked of its reader.
class RecordingMessageReader : public IAMContentViewDelegate {
public:
    void showStory(std::int64_t id, std::int64_t slideIndex) override;
    void openGame(const Game& game) override;
    void closeMessage() override;
    void retryContent() override;
    std::vector<std::string> calls;
};

class MessageViewTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    LocalBackend& backend() { return api_; }

    /// A message "17" (version 3) with a layout and one slide naming one image resource
    /// "{{img}}"; `fields` are merged over it. Its page is cached; its image too when
    /// `imageCached`.
    std::shared_ptr<IAMessage> makeMessage(const nlohmann::json& fields = {}, bool imageCached = true);
    /// Caches the first resource of the message's first slide.
    void cacheImage(const IAMessage& message);
    /// A content view of `message` (sized as a phone's bottom sheet) with `reader` as delegate.
    std::shared_ptr<IAMContentView> makeView(const std::shared_ptr<IAMessage>& message);
    /// The page reported itself ready and its slide loaded; scripts so far are consumed.
    std::shared_ptr<IAMContentView> loadedView(const std::shared_ptr<IAMessage>& message);

    /// The page posts `body` under `name`; the main queue runs.
    void post(IAMContentView& view, const std::string& name, nlohmann::json body, bool mainFrame = true);
    /// As `post`, with the JSON text of `body` as the posted value.
    void postJSON(IAMContentView& view, const std::string& name, const nlohmann::json& body, bool mainFrame = true);
    /// Scripts evaluated since the last call.
    std::vector<std::string> newScripts(IAMContentView& view);
    /// Message events that reached the backend ("open", "close", names of page events), in order.
    std::vector<RecordedRequest> statisticRequests();
    /// Waits until `count` message events reached the backend.
    bool waitForStatistics(std::size_t count);

    std::shared_ptr<MessageLogRecorder> logger;
    std::shared_ptr<RecordingMessageReader> reader = std::make_shared<RecordingMessageReader>();
    std::vector<std::string> hostEvents;

private:
    LocalBackend api_;
    std::map<const IAMContentView*, std::size_t> scriptsSeen_;
};

} // namespace kestrevane::testing
