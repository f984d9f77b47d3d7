#pragma once
// Shared set-up of the goods tests: a started library with a session against the local HTTPS
// backend, which plays the statistics host, the timing-report root and the picture server;
// event statistics and timings switched on; a window with a root controller to show widgets
// and goods screens in; recorders of log records, host events and notifications; and a
// plain goods owner that keeps the completions it is handed.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/KSVLoggerProtocol.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/slide/GoodObject.h"
#include "KestrevaneSDK/slide/GoodsViewDelegate.h"
#include "testing/LocalBackend.h"

namespace kestrevane::testing {

/// Keeps every log record (records arrive on any thread).
class GoodsLogRecorder : public KSVLoggerProtocol {
public:
    std::vector<KSVLogLevel> level() const override { return {KSVLogLevel::all}; }
    void setLevel(std::vector<KSVLogLevel>) override {}
    void log(const KSVLogObject& object) override;
    /// Records written by `function` whose texts (any part, cURL included) contain `text`.
    std::size_t count(const std::string& function, const std::string& text = {}) const;

private:
    mutable std::mutex mutex_;
    std::vector<KSVLogObject> records_;
};

/// An owner of the built-in widget that keeps what the widget hands it.
class RecordingGoodsOwner : public GoodsViewDelegate {
public:
    void getGoodsObject(const std::vector<std::string>& skus, GoodsCompletion complete) override {
        requests.push_back(skus);
        completions.push_back(std::move(complete));
    }
    void goodItemSelected(const std::shared_ptr<GoodsObjectProtocol>& item) override { selected.push_back(item); }
    void goodsViewDidClose(const std::optional<std::string>& widgetID) override { closed.push_back(widgetID); }

    /// Answers request `index` (0 first) with `result`.
    void answer(std::size_t index, Result<GoodsObjects, GoodsFailure> result) const { completions.at(index)(result); }

    std::vector<std::vector<std::string>> requests;
    std::vector<GoodsCompletion> completions;
    std::vector<std::shared_ptr<GoodsObjectProtocol>> selected;
    std::vector<std::optional<std::string>> closed;
};

/// A product with a SKU and a title.
std::shared_ptr<GoodObject> goodsItem(const std::string& sku, std::optional<std::string> oldPrice = std::nullopt,
                                      std::optional<platform::URL> imageURL = std::nullopt);
/// The success answer of `items`.
Result<GoodsObjects, GoodsFailure> goodsAnswer(std::vector<std::shared_ptr<GoodsObjectProtocol>> items);
Result<GoodsObjects, GoodsFailure> goodsFailureAnswer(GoodsFailure failure);

class GoodsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Runs what the main queue can run now.
    static void pump();
    /// Moves the virtual clock and runs what became due.
    static void advance(double seconds);
    /// Pumps the main queue until `predicate` holds (real time, at most 10 s).
    static bool waitFor(const std::function<bool()>& predicate);

    /// Waits until every queued event statistic has been sent, then answers the events of
    /// `name` that reached the backend, as their payloads (the pairs after the user id).
    std::vector<std::map<std::string, std::string>> sentEvents(const std::string& name);
    /// Timing reports of "goods_resources" made so far (counted as the client starts them).
    std::size_t goodsTimingReports() const;
    /// Open "goods_resources" timings.
    static std::size_t openGoodsTimings();

    /// The window's root view (375 × 812 points).
    std::shared_ptr<platform::View> rootView() const;

    LocalBackend backend;
    std::shared_ptr<GoodsLogRecorder> logger;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> rootController;
    /// Host events and notifications in the order they came: "event:<name>",
    /// "notification:StoryWidgetEvent", "failure:<message>", "notification:CurrentStoryFailure".
    std::vector<std::string> hostLog;
    std::vector<KSVEvent::Story::StoryWidgetEvent> widgetEvents;
    std::vector<platform::UserInfo> widgetNotifications;

private:
    std::vector<platform::ObserverToken> observers_;
};

} // namespace kestrevane::testing
