#pragma once
// The in-app message requests: the message list for a set of tags, one message's content and
// the display limits of candidate messages. Each checks the connection first, decodes the
// answer and reports failures to the host (failure event, notification, console line).
//
// Every call ends in exactly one completion. Orders, as the host and the caller see them:
//   list, offline       completion (failure `task`, now) · "No internet connection" event
//                       queued · "NetworkFailure" posted
//   content, offline    the same
//   limits, offline     event queued · "NetworkFailure" posted · completion (nil) queued
//   list, failed        error text on standard output · "InAppMessages list loading failure"
//                       event queued · "InAppMessageFailure" posted · completion queued
//   content, failed     "Failed to get the content of the InAppMessage" event queued ·
//                       "CurrentInAppMessageFailure" posted · error text on standard output ·
//                       completion (failure, now)
//   limits, failed      "Failed to get limits for the InAppMessage" event queued ·
//                       "CurrentInAppMessageFailure" posted · console line when logging is
//                       on · completion (nil) queued
// An answer that does not decode fails the list and the content as a failed request with
// `task`; the limits complete with nil and report nothing. Successes are queued on the main
// queue. "Now" means on the thread that runs the step: the caller's thread when offline, the
// thread the network client answers on otherwise (the main queue).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/messages/IAMessage.h"
#include "KestrevaneSDK/network/NetworkError.h"
#include "KestrevaneSDK/platform/foundation/Result.h"

namespace kestrevane {

class IAMService {
public:
    using Tags = std::vector<std::string>;
    using MessagesResult = Result<IAMessages, NetworkError>;
    using MessageResult = Result<std::shared_ptr<IAMessage>, NetworkError>;
    using MessagesCompletion = std::function<void(MessagesResult)>;
    using MessageCompletion = std::function<void(MessageResult)>;
    using LimitsCompletion = std::function<void(std::shared_ptr<IAMessage>)>;

    static constexpr const char* offlineText = "No internet connection";
    static constexpr const char* listFailureText = "InAppMessages list loading failure";
    static constexpr const char* contentFailureText = "Failed to get the content of the InAppMessage";
    static constexpr const char* limitsFailureText = "Failed to get limits for the InAppMessage";

    /// GET "inappmessaging" for `tags` (and `ids` when given).
    void getMessages(const std::optional<Tags>& ids, const Tags& tags, MessagesCompletion complete) const;
    /// GET "inappmessaging/message/{id}".
    void getMessage(const std::string& id, MessageCompletion complete) const;
    /// GET "inappmessaging/message-limit" for the candidates' ids; completes with the first
    /// candidate (in the given order) that an element of the answer allows to open, else nil.
    void getLimits(std::vector<std::shared_ptr<IAMessage>> messages, LimitsCompletion complete) const;

    /// The chosen candidate for a decoded limits answer (see getLimits).
    static std::shared_ptr<IAMessage> firstOpenable(const std::vector<std::shared_ptr<IAMessage>>& messages,
                                                    const std::vector<IAMessageLimit>& limits);
};

} // namespace kestrevane
