#pragma once
// What the script bridges of the library's pages (slides, messages, banners, games) share:
// the one "updateTimeline" route, the run of a page's API request, and the small readers of
// bodies and writers of answers every bridge uses alike. Main thread, as script messages
// arrive.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/foundation/UserInfo.h"
#include "KestrevaneSDK/slide/ScriptMessageEngine.h"
#include "KestrevaneSDK/slide/TimelineData.h"
#include "KestrevaneSDK/statistics/StatisticQuery.h"

namespace kestrevane {

/// What a page's "updateTimeline" message reports: the timeline step, whether the buffering
/// indicator runs and whether the page shows an error.
struct TimelineReport {
    TimelineData data;
    bool showLoader = false;
    bool showError = false;
};

struct PageScriptRoutes {
    /// The six keys "updateTimeline" must carry, with their types.
    static std::vector<ScriptKeyRule> timelineKeys();
    /// The report of an "updateTimeline" body that passed `timelineKeys()`: an action text
    /// that names no action is a pause; a slide index outside 32 bits is refused.
    static std::variant<TimelineReport, ScriptMessageRefusal> readTimelineReport(const ScriptMessageBody& body);

    /// The "updateTimeline" route of a page kind: the report goes to
    /// `page.applyTimeline(report)`, which answers false when the page has no timeline (the
    /// message is then refused).
    template <class Page>
    static typename ScriptMessageTable<Page>::Route timelineRoute() {
        return {"updateTimeline", ScriptBodyKind::jsonObject, timelineKeys(),
                [](Page& page, const ScriptMessageBody& body) -> ScriptMessageOutcome {
                    auto report = readTimelineReport(body);
                    if (auto* refusal = std::get_if<ScriptMessageRefusal>(&report)) return std::move(*refusal);
                    if (!page.applyTimeline(std::get<TimelineReport>(report)))
                        return body.refuse("slideIndex", "has no timeline on this page");
                    return {};
                }};
    }

    /// A route whose body is not read: the message calls `method` of the page (nothing for a
    /// null method: the name is accepted and ignored).
    template <class Page>
    static typename ScriptMessageTable<Page>::Route notice(std::string name, void (Page::*method)() = nullptr) {
        return {std::move(name), ScriptBodyKind::ignored, {},
                [method](Page& page, const ScriptMessageBody&) -> ScriptMessageOutcome {
                    if (method) (page.*method)();
                    return {};
                }};
    }

    /// Runs a page's API request ("sendApiRequest"): the body is decoded as a request
    /// (refused when it does not decode or its callback is no dotted identifier), its timing
    /// starts when it names one, and the answer — the response with "requestId", or
    /// {"status": "0", "data": null, "headers": null} when the request failed or `offline`
    /// holds (no request is then made) — goes to `answer` as the callback's script.
    static ScriptMessageOutcome runApiRequest(const ScriptMessageBody& body,
                                              std::function<void(const std::string&)> answer, bool offline = false);

    /// The game instance a body names in "gameInstanceId": a text as it is, an integer in
    /// decimal. The route must require the key as `textOrInteger`.
    static std::string gameInstanceID(const ScriptMessageBody& body);

    /// The text "target" of the body's "link" object; none without one.
    static const std::string* linkTarget(const ScriptMessageBody& body);

    /// The answer to a local-data request: "<callback>('<id>','<value>');" with an id,
    /// "<callback>('<value>');" without; both escaped, a missing value as the empty text.
    static std::string localDataReplyScript(const std::string& callback, const std::string* id,
                                            const std::optional<std::string>& value);

    /// The user id of the entry object's settings (the empty text without settings): the user
    /// part of a page's local data key.
    static std::string localDataUserID();
    /// True while page data may go to the backend: statistics on and the user not anonymous.
    static bool mayReachBackend();

    /// A statistic payload value as text: a text unchanged, a boolean "true"/"false", anything
    /// else as JSON.
    static std::string statisticText(const nlohmann::json& value);

    /// The keys the library adds to a message's or banner's statistic event, over the page's:
    /// "ii" the view's iteration id, "ei" the event's id, "si" "0" and "st" "1".
    static void stampEvent(StatisticPayload& payload, const std::string& iterationID, const std::string& eventID);

    /// An object's members as a user-info dictionary.
    static platform::UserInfo userInfoOf(const nlohmann::json& object);
};

} // namespace kestrevane
