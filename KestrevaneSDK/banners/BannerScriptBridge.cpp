/*
 * Answers the script messages of a banner's page. A message name selects a row of the table, and
 * the row's handler either returns an empty outcome or refuses the body, naming the key at fault.
 * Simple notices go straight to a view method; the others reach the shared stores, the network,
 * the statistics or the host from here. Local data is written and read for the current user and
 * the banner the view shows, so the two routes have to agree on the key.
 */
#include "KestrevaneSDK/banners/BannerScriptBridge.h"

#include "KestrevaneSDK/banners/KSVBanner.h"
#include "KestrevaneSDK/banners/KSVBannerContentView.h"
#include "KestrevaneSDK/cache/LocalCacheManager.h"
#include "KestrevaneSDK/core/Games.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/Settings.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/foundation/UUID.h"
#include "KestrevaneSDK/slide/PageLocalData.h"
#include "KestrevaneSDK/slide/PageScriptRoutes.h"
#include "KestrevaneSDK/slide/SlideScriptBridge.h"
#include "KestrevaneSDK/statistics/BannerStatisticManager.h"
#include "KestrevaneSDK/stories/StoryService.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/UIApplication.h"

namespace kestrevane {

namespace {

using BannerRoute = ScriptMessageTable<KSVBannerContentView>::Route;
using BK = ScriptKeyType;
using BB = ScriptBodyKind;

// The handler is looked up when the queued block runs, so a host that replaces or removes it
// before then is respected.
void sendBannerEvent(KSVEvent::KSVBanner event) {
    platform::MainQueue::shared().async([event = std::move(event)] {
        if (auto handler = Kestrevane::shared().ksvBannerEvent) handler(event);
    });
}

// The story is fetched before the reader is asked to close, so a failed fetch leaves the screen as
// it was. The presenting controller is looked up inside the close callback, because the topmost
// one before that can belong to the reader being closed.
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
            // The start slide travels through shared state, so it has to be set before the show
            // call. The cast keeps the value because the showSingleStory route admits only 0 to
            // INT32_MAX.
            Kestrevane::shared().startCardIndex = static_cast<int>(slide);
            Kestrevane::shared().showSingleForBannerView(storyID, target, false, panel);
        });
    });
}

} // namespace

// The prefix has to stay the same as the one storyGetLocalData hands to PageLocalData::read, or
// stored values would no longer be found.
std::string BannerScriptBridge::localDataKey(std::string_view userID, std::string_view bannerID) {
    return "BN_" + SlideScriptBridge::localDataKey(userID, bannerID);
}

StatisticPayload BannerScriptBridge::statisticPayload(const nlohmann::json& data, const std::string& iterationID) {
    StatisticPayload payload;
    for (const auto& [key, value] : data.items()) payload[key] = PageScriptRoutes::statisticText(value);
    // Stamped after the copy, since the stamp has to win where the page sent the same keys.
    PageScriptRoutes::stampEvent(payload, iterationID, platform::UUID().uuidString());
    return payload;
}

const ScriptMessageTable<KSVBannerContentView>& BannerScriptBridge::table() {
    // Built on the first call and kept on the heap without a delete, so no static destructor can
    // take the table away from a message that arrives during process exit.
    static const auto& bannerTable = *new ScriptMessageTable<KSVBannerContentView>(std::vector<BannerRoute>{
        // The page can render: the host's client variables and the first slide, once.
        PageScriptRoutes::notice("storyRenderReady", &KSVBannerContentView::renderReady),
        PageScriptRoutes::notice("storyLoaded", &KSVBannerContentView::slideDidLoad),
        // The slide plays: the show is recorded for the carousel's frequency rule.
        PageScriptRoutes::notice("storyStarted", &KSVBannerContentView::slideDidStart),
        // A link: the view's action callback now, the host's event on the next turn.
        {"storyClick", BB::jsonObject, {{"type", BK::text}},
         [](KSVBannerContentView& view, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             // The object is checked by itself first, so that the refusal can tell a missing link
             // from a link without a text target.
             if (!body.object("link")) return body.refuse("link", "must be an object");
             const std::string* target = PageScriptRoutes::linkTarget(body);
             if (!target) return body.refuse("link.target", "must be a text");
             view.openPostedLink(*target);
             return {};
         }},
        {"openGame", BB::jsonObject, {{"gameInstanceId", BK::textOrInteger}},
         [](KSVBannerContentView&, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             AreaService<Games>::get()->open(PageScriptRoutes::gameInstanceID(body), std::nullopt, [](bool) {});
             return {};
         }},
        // An API request the library makes for the page; always answered,
        // with the failure's stand-in while the user is anonymous.
        {"sendApiRequest", BB::jsonObject, {},
         [](KSVBannerContentView& view, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             return PageScriptRoutes::runApiRequest(body, view.scriptSink(), Kestrevane::shared().isAnonymous);
         }},
        {"showSingleStory", BB::jsonObject, {{"id", BK::integer}, {"slide", BK::integer}},
         [](KSVBannerContentView&, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             auto slide = *body.integer("slide");
             // The value can be wider than an int: 2147483648 is refused here because the later
             // cast could not hold it.
             if (slide < 0 || slide > INT32_MAX) return body.refuse("slide", "is out of range");
             showSingleFromBanner(*body.integer("id"), slide, Kestrevane::shared().panelSettings);
             return {};
         }},
        {"storySetLocalData", BB::jsonObject, {{"data", BK::anyValue}},
         [](KSVBannerContentView& view, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             const auto& data = *body.member("data");
             const bool send = body.boolean("sendToServer").value_or(false);
             // The key accepts a value of whatever type, so the shape is checked here. Both
             // refusals come before the store is touched: an array marked for sending changes
             // nothing locally.
             if (!data.is_object() && !data.is_array()) return body.refuse("data", "must be an object or an array");
             if (send && !data.is_object()) return body.refuse("data", "must be an object to be sent");
             const std::string& id = view.currentBanner()->serverID();
             // The local copy is written whatever the user's state; only the upload below depends
             // on statistics and anonymity.
             LocalCacheManager::shared().set(data.dump(), localDataKey(PageScriptRoutes::localDataUserID(), id), LocalCacheType::banner);
             auto& entry = Kestrevane::shared();
             if (send && !entry.isStatisticDisabled() && !entry.isAnonymous)
                 NetworkService::shared().putBannerData(platform::JSONReader::parseOrdered(data.dump()), id);
             return {};
         }},
        {"storyGetLocalData", BB::jsonObject, {{"callback", BK::text}},
         [](KSVBannerContentView& view, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             const std::string& callback = *body.text("callback");
             // The name goes into the script that evaluate runs, so it is checked before a value
             // is read.
             if (!SlideScriptBridge::isCallbackName(callback)) return body.refuse("callback", "must be a dotted identifier");
             auto value = PageLocalData::read(LocalCacheType::banner, "BN_", PageScriptRoutes::localDataUserID(), view.currentBanner()->serverID());
             view.evaluate(PageScriptRoutes::localDataReplyScript(callback, body.text("id"), value));
             return {};
         }},
        {"storyStatisticEvent", BB::jsonObject, {{"name", BK::text}, {"data", BK::object}},
         [](KSVBannerContentView& view, const ScriptMessageBody& body) -> ScriptMessageOutcome {
             const std::string& name = *body.text("name");
             const std::string& id = view.currentBanner()->serverID();
             // Recorded first and regardless of devPayload; the host's event follows only when the
             // page sent that key as an object.
             BannerStatisticManager::shared().addEvent(name, statisticPayload(*body.object("data"), view.iterationID()), id);
             if (const auto* devPayload = body.object("devPayload"))
                 sendBannerEvent(KSVEvent::KSVBanner{KSVEvent::KSVBanner::WidgetEvent{
                     KSVBannerData{id}, name, PageScriptRoutes::userInfoOf(*devPayload)}});
             return {};
         }},
        // The page's timeline: the clock, the buffering indicator and the error state.
        PageScriptRoutes::timelineRoute<KSVBannerContentView>(),
        // The page asks to move on: an active banner ends and the carousel advances.
        PageScriptRoutes::notice("storyShowNext", &KSVBannerContentView::pageAskedForNext),
    });
    return bannerTable;
}

} // namespace kestrevane
