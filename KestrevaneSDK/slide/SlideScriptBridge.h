#pragma once
// The slide page's script bridge: its table of the 32 messages the slide scripts post (each
// with how its body is read, its required keys and its handler; ScriptMessageEngine.h decodes
// and refuses), and the texts it answers with.
//
// Answers: every text placed between quotes is escaped as a script string literal; a name the
// page calls back (a local-data or API callback) must be a dotted identifier ("cb",
// "app.api.answer"), otherwise the message is refused; an API request is answered whatever its
// outcome (a failure as {"status": "0", "data": null, "headers": null}).
//
// Local data: one value per user and story, stored under the percent-encoded user id, "/" and
// the percent-encoded story id, so that no two pairs share a key; a value an older version
// stored under the user id and story id written together is read (and moved to the new key)
// only when no other pair gives that text (PageLocalData.h). Without settings the user id is
// the empty text.
//
// Main thread, as script messages arrive.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/slide/ScriptMessageEngine.h"
#include "KestrevaneSDK/statistics/StatisticQuery.h"

namespace kestrevane {

class CurrentStoryView;

struct SlideScriptBridge {
    /// The slide page's message table, in the order of `CurrentStoryView::scriptsHandlers()`.
    static const ScriptMessageTable<CurrentStoryView>& table();

    /// The key of a story's local data for a user.
    static std::string localDataKey(std::string_view userID, std::string_view storyID);

    /// True for a dotted identifier: names of letters, digits, "_" and "$", not starting with a
    /// digit, joined by single dots, the first of them no reserved word of the script language
    /// (keywords, words reserved in strict code, "null", "true", "false"; "this" too). Every
    /// page bridge takes callback names by this rule.
    static bool isCallbackName(std::string_view name);

    /// "game_complete(<data>)": the data as it came when it is JSON, else as an escaped text.
    static std::string gameCompleteScript(std::string_view data);

    /// "<callback>('<answer with "requestId">')" with the answer written as compact JSON and
    /// escaped, straight into the call (the answer is taken over, not copied).
    static std::string apiReplyScript(const std::string& callback, nlohmann::ordered_json answer,
                                      const std::string& requestID);

    /// The payload of a slide's statistic event: texts unchanged, numbers in decimal, booleans
    /// "true"/"false", arrays and objects as JSON, null values left out; then "f".
    static StatisticPayload statisticPayload(const nlohmann::json& data, const std::string& feedID);
};

} // namespace kestrevane
