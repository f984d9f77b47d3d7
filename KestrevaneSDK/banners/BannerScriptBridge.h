#pragma once
// The banner page's script bridge: the table of the twelve messages a banner handles (each with
// how its body is read, its required keys and its handler; ScriptMessageEngine.h decodes and
// refuses), the keys of a banner's local data and the payload of its statistic events. The
// other names a banner page registers (KSVBannerContentView::scriptsHandlers()) are accepted
// and ignored.
//
// Safety: every text placed between quotes in an answer is escaped as a script string literal;
// a name the page calls back must be a dotted identifier, else the message is refused; an API
// request is answered whatever its outcome (a failure as {"status": "0", "data": null,
// "headers": null}), and only a page's main frame may make one; nothing reaches the backend
// (API requests, page data) while the user is anonymous, nor page data while statistics are
// off. Links go to the host; the bridge opens none itself.
//
// Local data: one value per user and banner in the `banner` store, under "BN_" + the
// percent-encoded user id + "/" + the percent-encoded banner id, so that no two pairs share a
// key; a value an older version stored under "BN_" + user id + banner id written together is
// read (and moved to the new key) only when no other pair gives that text (PageLocalData.h).
// Without settings the user id is the empty text.
//
// Main thread, as script messages arrive.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/slide/ScriptMessageEngine.h"
#include "KestrevaneSDK/statistics/StatisticQuery.h"

namespace kestrevane {

class KSVBannerContentView;

struct BannerScriptBridge {
    static const ScriptMessageTable<KSVBannerContentView>& table();

    static std::string localDataKey(std::string_view userID, std::string_view bannerID);

    /// The payload of a page's statistic event: texts unchanged, numbers in decimal, other values
    /// as JSON; then "ii" = `iterationID`, "ei" = a new UUID, "si" "0" and "st" "1" over any page
    /// values of those keys.
    static StatisticPayload statisticPayload(const nlohmann::json& data, const std::string& iterationID);
};

} // namespace kestrevane
