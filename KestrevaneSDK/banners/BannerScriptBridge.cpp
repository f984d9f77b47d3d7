#include "KestrevaneSDK/banners/BannerScriptBridge.h"

#include "KestrevaneSDK/banners/KSVBanner.h"
#include "KestrevaneSDK/banners/KSVBannerContentView.h"
#include "KestrevaneSDK/cache/LocalCacheManager.h"
#include "KestrevaneSDK/core/Games.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/Settings.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/models/WebViewRequest.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/slide/PageLocalData.h"
#include "KestrevaneSDK/slide/SlideScriptBridge.h"
#include "KestrevaneSDK/slide/SlideScripts.h"
#include "KestrevaneSDK/slide/TimelineManager.h"
#include "KestrevaneSDK/statistics/BannerStatisticManager.h"
#include "KestrevaneSDK/statistics/ProfilingManager.h"
#include "KestrevaneSDK/stories/StoryService.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/CSPlaceholderView.h"
#include "KestrevaneSDK/util/StringHelpers.h"
#include "KestrevaneSDK/util/UIApplication.h"

namespace kestrevane {

namespace {

using BannerRoute = ScriptMessageTable<KSVBannerContentView>::Route;
using BK = ScriptKeyType;
using BB = ScriptBodyKind;

constexpr const char* kBannerBridgeFunction = "userContentController(_:didReceive:)";

std::string bannerUserID() {
    auto settings = Kestrevane::shared().settings();
    return settings ? settings->userID : std::string();
}

void sendBannerEvent(KSVEvent::KSVBanner event) {
    platform::MainQueue::shared().async([event = std::move(event)] {
        if (auto handler = Kestrevane::shared().ksvBannerEvent) handler(event);
    });
}

platform::UserInfo bannerUserInfo(const nlohmann::json& object) {
    platform::UserInfo info;
    for (const auto& [key, value] : object.items()) info[key] = value;
    return info;
}

void bannerLog(const std::string& text, KSVLogLevel level = KSVLogLevel::banner) {
    logMessage(level, text, kBannerBridgeFunction, __LINE__);
}

// The answer of a page's API request: the response (or the failure's stand-in) with
// "requestId", to the request's callback, while the page lives.
void answerBannerRequest(const std::weak_ptr<KSVBannerContentView>& weak,
                         const Result<nlohmann::ordered_json, NetworkError>& result, const WebViewRequest& request) {
    auto view = weak.lock();
    if (!view) return;
    nlohmann::ordered_json answer;
    if (result.isSuccess()) {
        answer = result.value();
    } else {
        answer = nlohmann::ordered_json::object();
        answer["status"] = "0";
        answer["data"] = nullptr;
        answer["headers"] = nullptr;
    }
    view->evaluate(SlideScriptBridge::apiReplyScript(request.callback, std::move(answer), request.id));
}

void showSingleFromBanner(std::int64_t id, std::int64_t slide, std::optional<PanelSettings> panel) {
    const std::string storyID = std::to_string(id);
    StoryService::getSingle(storyID, false, [storyID, slide, panel](StoryService::StoryResult result) {
        if (result.isFailure()) return;
        Kestrevane::shared().closeReader([storyID, slide, panel] {
            auto target = topViewController();
            if (!target) {
                logWarning(KSVLogLevel::banner, "No view controller to show story " + storyID + " over",
                           "showSingleStory", __LINE__);
                return;
            }
            Kestrevane::shared().startCardIndex = static_cast<int>(slide);
            Kestrevane::shared().showSingleForBannerView(storyID, target, false, panel);
        });
    });
}

} // namespace

std::string BannerScriptBridge::localDataKey(std::string_view userID, std::string_view bannerID) {
    return "BN_" + SlideScriptBridge::localDataKey(userID, bannerID);
}

StatisticPayload BannerScriptBridge::statisticPayload(const nlohmann::json& data, const std::string& iterationID) {
    StatisticPayload payload;
    for (const auto& [key, value] : data.items()) payload[key] = value.is_string() ? value.get<std::string>() : value.dump();
    payload["ii"] = iterationID;
    payload["ei"] = platform::UUID().uuidString();
    payload["si"] = "0";
    payload["st"] = "1";
    return payload;
}

const ScriptMessageTable<KSVBannerContentView>& BannerScriptBridge::table() {
    static const auto& bannerTable = *new ScriptMessageTable<KSVBannerContentView>(std::vector<BannerRoute>{
        // The page can render: the host's client variables and the first slide, once.
        {"storyRenderReady", BB::ignored, {},
         [](KSVBannerContentView& view, const ScriptMessageBody&) -> ScriptMessageOutcome {
             const std::string& id = view.currentBanner_->serverID();
             bannerLog("BannerRenderReady (id: " + id + ")");
             if (view.layoutLoaded_) return {};
             view.layoutLoaded_ = true;
             auto options = Kestrevane::shared().localOptions();
             if (!options.empty()) {
                 nlohmann::json object(options);
                 view.evaluate("set_sdk_client_variables('" + javaScriptString(object.dump()) + "');");
             }
             if (view.currentBanner_->resolveCachedResources(0) && !view.slideLoaded_ && !view.slideLoading_)
                 view.showFirstSlide(kBannerBridgeFunction);
             return {};
         }},
        {"storyLoaded", BB::ignored, {},
         [](KSVBannerContentView& view, const ScriptMessageBody&) -> ScriptMessageOutcome {
             bannerLog("Banner (id: " + view.currentBanner_->serverID() + ")");
             view.slideLoaded_ = true;
             view.cancelFailureTimer();
             view.dismissLoadingOverlay(true, kBannerBridgeFunction);
             if (view.refreshPlaceholder_->isShowing()) view.refreshPlaceholder_->dismissAnimated(true, {});
             if (view.KSVBannerReady) view.KSVBannerReady();
             if (view.isActive) view.startBanner();
             return {};
         }},
        // The slide plays: the show is recorded for the carousel's frequency rule.
        {"storyStarted", BB::ignored, {},
         [](KSVBannerContentView& view, const ScriptMessageBody&) -> ScriptMessageOutcome {
             const std::string& id = view.currentBanner_->serverID();
             bannerLog("Banner Started (id: " + id + ")");
             view.slideLoaded_ = true;
             view.slideTime = 0;
             view.needTimer = true;
             LocalDataManager::shared().markBannerShown(id);
             if (view.contentLoaded) view.contentLoaded();
             return {};
         }},
        // A link: the view's action callback now, the host's event on the next turn.
        {"storyClick", BB::jsonObject, {{"type", BK::text}},
         [](KSVBannerContentView& view, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             const auto* link = body.object("link");
             if (!link) return body.refuse("link", "must be an object");
             auto target = link->find("target");
             if (target == link->end() || !target->is_string()) return body.refuse("link.target", "must be a text");
             const std::string text = target->get<std::string>();
             sendBannerEvent(KSVEvent::KSVBanner{
                 KSVEvent::KSVBanner::ClickOnButton{KSVBannerData{view.currentBanner_->serverID()}, text}});
             if (view.onActionWith) view.onActionWith(text);
             return {};
         }},
        {"openGame", BB::jsonObject, {{"gameInstanceId", BK::textOrInteger}},
         [](KSVBannerContentView&, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             const auto& value = *body.member("gameInstanceId");
             std::string gameID = value.is_string() ? value.get<std::string>() : std::to_string(*body.integer("gameInstanceId"));
             AreaService<Games>::get()->open(gameID, std::nullopt, [](bool) {});
             return {};
         }},
        // An API request the library makes for the page (main frame only); always answered.
        {"sendApiRequest", BB::jsonObject, {},
         [](KSVBannerContentView& view, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             WebViewRequest request;
             try {
                 request = WebViewRequest::decode(body.value());
             } catch (const DecodingError& error) {
                 return body.refuse(error.codingPath().empty() ? "body" : error.codingPath(),
                                    "does not decode: " + error.debugDescription());
             }
             if (!SlideScriptBridge::isCallbackName(request.callback))
                 return body.refuse("cb", "must be a dotted identifier");
             std::weak_ptr<KSVBannerContentView> weak = view.weakSelf();
             if (Kestrevane::shared().isAnonymous) {
                 answerBannerRequest(weak, Result<nlohmann::ordered_json, NetworkError>::failure(NetworkError::task()),
                                     request);
                 return {};
             }
             std::optional<std::string> key;
             if (!request.profilingKey.empty())
                 key = ProfilingManager::shared().startTask(TimingKind::named, request.profilingKey,
                                                            platform::Clock::shared().now());
             NetworkService::shared().webViewRequest(
                 request, [weak, key, request](const Result<nlohmann::ordered_json, NetworkError>& result) {
                     if (key)
                         ProfilingManager::shared().completeTask(*key, platform::Clock::shared().now(),
                                                                 TimingKind::named, request.profilingKey);
                     answerBannerRequest(weak, result, request);
                 });
             return {};
         },
         true},
        {"showSingleStory", BB::jsonObject, {{"id", BK::integer}, {"slide", BK::integer}},
         [](KSVBannerContentView&, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             auto slide = *body.integer("slide");
             if (slide < 0 || slide > INT32_MAX) return body.refuse("slide", "is out of range");
             showSingleFromBanner(*body.integer("id"), slide, Kestrevane::shared().panelSettings);
             return {};
         }},
        {"storySetLocalData", BB::jsonObject, {{"data", BK::anyValue}},
         [](KSVBannerContentView& view, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             const auto& data = *body.member("data");
             const bool send = body.boolean("sendToServer").value_or(false);
             if (!data.is_object() && !data.is_array()) return body.refuse("data", "must be an object or an array");
             if (send && !data.is_object()) return body.refuse("data", "must be an object to be sent");
             if (send && !body.message().frameInfo.isMainFrame)
                 return body.refuse("frame", "may not send data from an embedded frame");
             const std::string& id = view.currentBanner_->serverID();
             LocalCacheManager::shared().set(data.dump(), localDataKey(bannerUserID(), id), LocalCacheType::banner);
             auto& entry = Kestrevane::shared();
             if (send && !entry.isStatisticDisabled() && !entry.isAnonymous)
                 NetworkService::shared().putBannerData(platform::JSONReader::parseOrdered(data.dump()), id);
             return {};
         }},
        {"storyGetLocalData", BB::jsonObject, {{"callback", BK::text}},
         [](KSVBannerContentView& view, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             const std::string& callback = *body.text("callback");
             if (!SlideScriptBridge::isCallbackName(callback)) return body.refuse("callback", "must be a dotted identifier");
             const std::string& bannerID = view.currentBanner_->serverID();
             const auto userID = bannerUserID();
             auto value = PageLocalData::read(LocalCacheType::banner, "BN_", userID, bannerID);
             const std::string escaped = value ? javaScriptString(*value) : std::string();
             if (const std::string* id = body.text("id"))
                 view.evaluate(callback + "('" + javaScriptString(*id) + "','" + escaped + "');");
             else
                 view.evaluate(callback + "('" + escaped + "');");
             return {};
         }},
        {"storyStatisticEvent", BB::jsonObject, {{"name", BK::text}, {"data", BK::object}},
         [](KSVBannerContentView& view, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             const std::string& name = *body.text("name");
             const std::string& id = view.currentBanner_->serverID();
             BannerStatisticManager::shared().addEvent(name, statisticPayload(*body.object("data"), view.iterationID_), id);
             if (const auto* devPayload = body.object("devPayload"))
                 sendBannerEvent(KSVEvent::KSVBanner{
                     KSVEvent::KSVBanner::WidgetEvent{KSVBannerData{id}, name, bannerUserInfo(*devPayload)}});
             return {};
         }},
        // The page's timeline: the clock, the buffering indicator and the error state.
        {"updateTimeline",
         BB::jsonObject,
         {{"slideIndex", BK::integer},
          {"currentTime", BK::number},
          {"duration", BK::number},
          {"action", BK::text},
          {"showLoader", BK::boolean},
          {"showError", BK::boolean}},
         [](KSVBannerContentView& view, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             if (!view.timelineManager_) return body.refuse("slideIndex", "has no timeline on this page");
             auto index = *body.integer("slideIndex");
             if (index < INT32_MIN || index > INT32_MAX) return body.refuse("slideIndex", "is out of range");
             auto action = fromRawTimelineAction(*body.text("action")).value_or(TimelineAction::pause);
             view.timelineManager_->update(
                 TimelineData{static_cast<int>(index), *body.number("currentTime"), *body.number("duration"), action});
             view.showBuffering(*body.boolean("showLoader"));
             if (*body.boolean("showError")) {
                 if (!view.refreshPlaceholder_->isShowing()) {
                     std::weak_ptr<KSVBannerContentView> weak = view.weakSelf();
                     view.refreshPlaceholder_->showView(view.refreshButton_, false, [weak] {
                         auto strong = weak.lock();
                         if (!strong) return;
                         strong->slideLoaded_ = false;
                         strong->slideLoading_ = false;
                         strong->evaluate(SlideScripts::clearSlide(0));
                     });
                 }
             } else if (view.placeholder_->isShowing()) {
                 view.placeholder_->dismissAnimated(false, {});
                 bannerLog("PlaceholderDismiss (id: " + view.currentBanner_->serverID() + ")", KSVLogLevel::reader);
             }
             return {};
         }},
        // The page asks to move on: an active banner ends and the carousel advances.
        {"storyShowNext", BB::ignored, {},
         [](KSVBannerContentView& view, const ScriptMessageBody&) -> ScriptMessageOutcome {
             if (!view.showNext || !view.isActive) return {};
             view.bannerState = BannerViewState::stop;
             view.isBannerEnded = true;
             auto next = view.showNext;
             next();
             return {};
         }},
    });
    return bannerTable;
}

} // namespace kestrevane
