/*
 * Asks the network service for a list of in-app messages, one message or the opening limits of
 * given messages, and turns the answer into a result for the caller. A request starts with a
 * connection check; offline it reports the fact and completes without touching the network.
 * Online, the completion moves into the network callback, and a handler decodes the answer there.
 * A failed request is passed to the log, queued as an event and posted as a notification. The
 * service keeps no state between calls.
 */
#include "KestrevaneSDK/messages/IAMService.h"

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/stories/StoryServiceReports.h"

namespace kestrevane {

namespace {

using MessageReports = StoryServiceReports;

// Shared by the three requests, so being offline is announced as a network failure and not as a
// message failure.
void reportMessageOffline() {
    MessageReports::queueEvent(IAMService::offlineText, FailureKind::networkFailure);
    MessageReports::post(NotificationNames::NetworkFailure, IAMService::offlineText);
}

// `error` is set on both paths that reach the reporting code, since success returns early; that
// makes `*error` valid below. An answer that arrives but can't be decoded is given the same
// `NetworkError::task()` that callers get when offline.
void handleMessagesAnswer(const NetworkResult& result, const IAMService::MessagesCompletion& complete) {
    using R = IAMService::MessagesResult;
    std::optional<NetworkError> error;
    if (result.isFailure()) {
        error = result.error();
    } else if (auto decoded = MessageReports::decode(result.value(), [](const JSON& json) { return IAMessages::decode(json); })) {
        MessageReports::completeOnMain(complete, R::success(std::move(*decoded)));
        return;
    } else {
        error = NetworkError::task();
    }
    logError(KSVLogLevel::iam, description(*error), "getMessages(ids:tags:complete:)", __LINE__);
    MessageReports::queueEvent(IAMService::listFailureText, FailureKind::inAppMessageFailure);
    MessageReports::post(NotificationNames::InAppMessageFailure, IAMService::listFailureText);
    MessageReports::completeOnMain(complete, R::failure(*error));
}

// Follows the same pattern as the list handler, but announces `CurrentInAppMessageFailure`, so
// observers can tell a single message's failure from that of the list.
void handleMessageAnswer(const NetworkResult& result, const IAMService::MessageCompletion& complete) {
    using R = IAMService::MessageResult;
    std::optional<NetworkError> error;
    if (result.isFailure()) {
        error = result.error();
    } else if (auto decoded = MessageReports::decode(result.value(), [](const JSON& json) { return IAMessage::decode(json); })) {
        MessageReports::completeOnMain(complete, R::success(std::move(*decoded)));
        return;
    } else {
        error = NetworkError::task();
    }
    MessageReports::queueEvent(IAMService::contentFailureText, FailureKind::inAppMessageFailure);
    MessageReports::post(NotificationNames::CurrentInAppMessageFailure, IAMService::contentFailureText);
    logError(KSVLogLevel::iam, description(*error), "getMessage(id:complete:)", __LINE__);
    if (complete) complete(R::failure(*error));
}

// The caller receives a null message for a failed request, an undecodable answer and limits that
// allow nothing alike. Only the failed request is also reported.
void handleLimitsAnswer(const NetworkResult& result, const std::vector<std::shared_ptr<IAMessage>>& messages,
                        const IAMService::LimitsCompletion& complete) {
    if (result.isFailure()) {
        MessageReports::queueEvent(IAMService::limitsFailureText, FailureKind::inAppMessageFailure);
        MessageReports::post(NotificationNames::CurrentInAppMessageFailure, IAMService::limitsFailureText);
        logIfEnabled(KSVLogLevel::iam, IAMService::limitsFailureText, std::nullopt, description(result.error()),
                     std::nullopt, "getLimits(messages:complete:)", __LINE__);
        MessageReports::completeOnMain(complete, std::shared_ptr<IAMessage>());
        return;
    }
    auto limits = MessageReports::decode(result.value(), [](const JSON& json) {
        return decodeValue<std::vector<IAMessageLimit>>(json);
    });
    MessageReports::completeOnMain(complete, limits ? IAMService::firstOpenable(messages, *limits)
                                                    : std::shared_ptr<IAMessage>());
}

} // namespace

// Offline, the completion runs before this call returns and before the failure is reported, so
// callers must be ready for it at once.
void IAMService::getMessages(const std::optional<Tags>& ids, const Tags& tags, MessagesCompletion complete) const {
    if (!MessageReports::isConnected()) {
        if (complete) complete(MessagesResult::failure(NetworkError::task()));
        reportMessageOffline();
        return;
    }
    // The callback owns the completion and does not capture `this`, so the service object need not
    // outlive the request.
    NetworkService::shared().getInAppMessages(ids, tags, [complete = std::move(complete)](NetworkResult result) {
        handleMessagesAnswer(result, complete);
    });
}

void IAMService::getMessage(const std::string& id, MessageCompletion complete) const {
    if (!MessageReports::isConnected()) {
        if (complete) complete(MessageResult::failure(NetworkError::task()));
        reportMessageOffline();
        return;
    }
    NetworkService::shared().getInAppMessage(id, [complete = std::move(complete)](NetworkResult result) {
        handleMessageAnswer(result, complete);
    });
}

void IAMService::getLimits(std::vector<std::shared_ptr<IAMessage>> messages, LimitsCompletion complete) const {
    if (!MessageReports::isConnected()) {
        reportMessageOffline();
        MessageReports::completeOnMain(complete, std::shared_ptr<IAMessage>());
        return;
    }
    std::vector<std::string> ids;
    for (const auto& message : messages) {
        // Null entries are skipped, so `ids` can be shorter than `messages`. That does no harm
        // because limits are matched by id, not by position.
        if (message) ids.push_back(message->serverID());
    }
    // The ids must be collected before this call, which moves `messages` into the callback to be
    // matched when the answer comes.
    NetworkService::shared().getInAppMessageLimit(
        ids, [messages = std::move(messages), complete = std::move(complete)](NetworkResult result) {
            handleLimitsAnswer(result, messages, complete);
        });
}

// The order of `messages` decides, not that of `limits`: with messages 7, 9, 12 and limits that
// bar 7 but allow 12 and 9, the result is 9. A message without a limit is passed over, and with
// several limits for one id a single permitting one is enough.
std::shared_ptr<IAMessage> IAMService::firstOpenable(const std::vector<std::shared_ptr<IAMessage>>& messages,
                                                     const std::vector<IAMessageLimit>& limits) {
    for (const auto& message : messages) {
        if (!message) continue;
        for (const auto& limit : limits) {
            // Ids are compared as decimal text, so limit 42 matches "42" but not "042".
            if (std::to_string(limit.messageId) == message->serverID() && limit.canOpen) return message;
        }
    }
    return nullptr;
}

} // namespace kestrevane
