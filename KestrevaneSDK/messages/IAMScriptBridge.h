#pragma once
// The message page's script bridge: its table of the 22 messages a message page posts (each
// with how its body is read, its required keys and its handler; the slide bridge's engine,
// ScriptMessageEngine.h, decodes and refuses), and the scripts the view sends the page.
//
// Answers: every text placed between quotes is escaped as a script string literal (page ids
// and file URLs included); a name the page calls back must be a dotted identifier, otherwise
// the message is refused; an API request is answered whatever its outcome (a failure as
// {"status": "0", "data": null, "headers": null}). API requests and writes to the server
// ("sendToServer") are refused from a sub-frame.
//
// Local data: one value per user and message in the store of type `iam`, under "IAM_", the
// percent-encoded user id, "/" and the percent-encoded message id (the slide bridge's form),
// so that no two pairs share a key; a value stored under "IAM_" + user id + message id by an
// older version is read (and moved to the new key) only when no other pair gives that text
// (PageLocalData.h).
//
// Names the page posts but the library does not act on ("storySendData", "storyFreezeUI",
// "vibrate", "haptic" and the console handlers) are accepted and ignored.
//
// Main thread, as script messages arrive.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/slide/ScriptMessageEngine.h"
#include "KestrevaneSDK/statistics/StatisticQuery.h"

namespace kestrevane {

class IAMContentView;

struct IAMScriptBridge {
    /// The message page's table, in the order the names are registered.
    static const ScriptMessageTable<IAMContentView>& table();

    /// The key of a message's local data for a user (PageLocalData.h).
    static std::string localDataKey(std::string_view userID, std::string_view messageID);

    // ---- scripts sent to the page -----------------------------------------------------------------
    /// "show_slide('<html>');"
    static std::string showSlideScript(std::string_view html);
    /// story_slide_start('{"muted": false}');
    static std::string slideStartScript();
    /// "story_slide_stop();"
    static std::string slideStopScript();
    /// "story_slide_swipe_up();"
    static std::string swipeUpScript();
    /// "load_hidden_image('<url>');"
    static std::string loadHiddenImageScript(std::string_view fileURL);
    /// "set_sdk_client_variables('<options as JSON>');"
    static std::string clientVariablesScript(const std::map<std::string, std::string>& options);
    /// "document.documentElement.dir='rtl'" or "…'ltr'".
    static std::string documentDirectionScript(bool rightToLeft);
    /// The answer to "storyGetLocalData": "<cb>('<id>','<value>');" with an id, "<cb>('<value>');"
    /// without (an empty text when nothing is stored). `callback` must be a checked name.
    static std::string localDataReplyScript(const std::string& callback, const std::optional<std::string>& id,
                                            const std::optional<std::string>& value);

    /// A statistic event's payload: the page's values as texts (texts unchanged, numbers in
    /// decimal, booleans "true"/"false", arrays and objects as JSON, nulls left out), then
    /// "ii", "ei", "d", "si" "0" and "st" "1" over any page value of the same key.
    static StatisticPayload statisticPayload(const nlohmann::json& data, const std::string& iterationID,
                                             const std::string& eventID, std::int64_t milliseconds);
};

} // namespace kestrevane
