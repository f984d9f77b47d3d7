/*
 * Decides which in-app message may come on screen and hands it to a reader, asked for by id or by
 * event. Both roads turn back while another reader or a game is open, then meet in
 * showInAppMessage, which gets the current message out of the way before openReader makes the next
 * reader. Preloads, limit requests and dismissals finish later, so their callbacks hold the
 * service weakly and carry the completion along with them. The state shared between the steps is
 * the entry object's iamReader, set in openReader and cleared in iamReaderDidClose.
 */
#include "KestrevaneSDK/messages/InAppMessageService.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "KestrevaneSDK/core/ConfigurationCheck.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/messages/IAMManager.h"
#include "KestrevaneSDK/messages/IAMService.h"
#include "KestrevaneSDK/messages/IAMessage.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/util/UIApplication.h"

namespace kestrevane {

namespace {

// The first subscription of that name decides: with "open" listed at 3 and again at 9, the
// priority is 3. A message without the event would give 0, but candidates filters those out before
// it sorts.
std::int64_t messagePriorityFor(const IAMessage& message, const std::string& event) {
    for (const auto& subscription : message.events)
        if (subscription.name == event) return subscription.priority;
    return 0;
}

bool messageSubscribes(const IAMessage& message, const std::string& event) {
    return std::any_of(message.events.begin(), message.events.end(),
                       [&](const IAMShowEvent& subscription) { return subscription.name == event; });
}

// A show's answer, given once whichever road reaches it. Every copy of the returned completion
// shares it; when the last copy goes without having answered (the reader it travelled with was
// let go of before it could present: replaced, dropped while its page rendered out of sight),
// the show answers false on the main queue.
class ShowAnswer {
public:
    explicit ShowAnswer(InAppMessages::BoolCompletion complete) : complete_(std::move(complete)) {}
    ShowAnswer(const ShowAnswer&) = delete;
    ShowAnswer& operator=(const ShowAnswer&) = delete;
    ~ShowAnswer() {
        if (!complete_) return;
        // The closure takes the callback over, because this object is gone by the time the queue
        // runs it.
        platform::MainQueue::shared().async([complete = std::move(complete_)] { complete(false); });
    }
    void answer(bool shown) {
        // The callback is taken out before it is called, so a second answer, even one made from
        // inside the callback, finds nothing to call, and neither does the destructor.
        if (auto complete = std::exchange(complete_, nullptr)) complete(shown);
    }

private:
    InAppMessages::BoolCompletion complete_;
};

InAppMessages::BoolCompletion answeredOnce(InAppMessages::BoolCompletion complete) {
    // An empty completion stays empty; wrapped, it would pass the `if (complete)` tests further
    // on.
    if (!complete) return nullptr;
    auto answer = std::make_shared<ShowAnswer>(std::move(complete));
    return [answer](bool shown) { answer->answer(shown); };
}

} // namespace

void InAppMessageService::preload(std::optional<Tags> ids, Tags tags,
                                  std::function<void(Result<bool, KSVError>)> complete) {
    IAMManager::shared().preload(std::move(ids), std::move(tags),
                                 [complete = std::move(complete)](Result<bool, NetworkError> result) {
                                     // Without a callback the preload has still run; just its
                                     // report is dropped.
                                     if (!complete) return;
                                     if (result.isSuccess()) {
                                         complete(Result<bool, KSVError>::success(result.value()));
                                     } else {
                                         complete(Result<bool, KSVError>::failure(KSVError::make(
                                             "Failed to preload in app messages data", description(result.error()))));
                                     }
                                 });
}

// The list reader is held weakly, so one that has been destroyed does not count as open. A message
// on screen (iamReader) is not tested here, because it does not block a new one: showInAppMessage
// dismisses it.
bool InAppMessageService::readerOrGameOpen() {
    auto& entry = Kestrevane::shared();
    return entry.listReader.lock() || entry.onboardingReader || entry.singleReader || entry.stackReader ||
           entry.gameReader;
}

// The event is queued; the completion answers at once, after it.
void InAppMessageService::refuse(const std::string& text, BoolCompletion& complete) {
    // The text is copied into the closure, since the caller's string may be gone when the queue
    // gets to it.
    platform::MainQueue::shared().async([text] { sendFailureEvent(text, FailureKind::inAppMessageFailure); });
    if (complete) complete(false);
}

std::vector<std::shared_ptr<IAMessage>> InAppMessageService::candidates(
    const std::vector<std::shared_ptr<IAMessage>>& messages, const std::string& event) {
    std::vector<std::shared_ptr<IAMessage>> result;
    for (const auto& message : messages)
        if (message && messageSubscribes(*message, event) && message->canShow()) result.push_back(message);
    // Priorities 1, 5, 5 come out as 5, 5, 1, the two fives in list order. Callers look at the
    // front to learn which message would be shown.
    std::stable_sort(result.begin(), result.end(), [&](const auto& a, const auto& b) {
        // The comparison must stay strict: with >= two equal messages would each come before the
        // other, which the sort does not permit.
        return messagePriorityFor(*a, event) > messagePriorityFor(*b, event);
    });
    return result;
}

// ---- by id -----------------------------------------------------------------------------------------

void InAppMessageService::showByID(const std::string& id, bool onlyPreloaded, BoolCompletion complete) {
    if (readerOrGameOpen()) return refuse(readerOpenText, complete);
    if (onlyPreloaded) {
        const auto& messages = IAMManager::shared().lastMessages();
        auto found = std::find_if(messages.begin(), messages.end(),
                                  [&](const auto& message) { return message && message->serverID() == id; });
        // The end test has to come first, as there is no message to ask for readiness otherwise.
        // Just the first match is looked at, even if a later entry has the same id.
        if (found == messages.end() || !(*found)->isReady()) return refuse(onlyPreloadedByIDText, complete);
    }
    showInAppMessage(id, std::move(complete));
}

// A message on screen is dismissed first; the new one opens once it is gone.
void InAppMessageService::showInAppMessage(const std::string& id, BoolCompletion complete) {
    // Wrapped before the roads part, so that opening at once and opening after a dismissal share
    // one answer, and a completion dropped on the way still gets its false.
    complete = answeredOnce(std::move(complete));
    // A copy of the pointer, not a reference: the reader stays alive through the dismissal call
    // even if iamReader is cleared meanwhile.
    auto current = Kestrevane::shared().iamReader;
    if (!current) return openReader(id, std::move(complete));
    std::weak_ptr<InAppMessageService> weak = weak_from_this();
    current->dismissForAPI([weak, id, complete = std::move(complete)]() mutable {
        auto service = weak.lock();
        if (!service) {
            if (complete) complete(false);
            return;
        }
        service->openReader(id, std::move(complete));
    });
}

void InAppMessageService::openReader(const std::string& id, BoolCompletion complete) {
    auto top = topViewController();
    // Tested before iamReader is touched, so an attempt that cannot present leaves the registered
    // reader as it was.
    if (!top || top->presentedViewController()) {
        if (complete) complete(false);
        return;
    }
    auto reader = IAMReader::create();
    // shared_from_this needs the service to be owned by a shared_ptr, as installMessageServices
    // makes it.
    reader->setDelegate(shared_from_this());
    // This pointer keeps the reader alive after the local one goes out of scope; the content
    // callback below holds it only weakly.
    Kestrevane::shared().iamReader = reader;
    const auto& messages = IAMManager::shared().lastMessages();
    // Looked up by id again, because the list may have changed while an earlier message was being
    // dismissed.
    auto found = std::find_if(messages.begin(), messages.end(),
                              [&](const auto& message) { return message && message->serverID() == id; });
    if (found != messages.end()) {
        reader->show(*found, std::move(complete));
        return;
    }
    std::weak_ptr<IAMReader> weakReader = reader;
    IAMService().getMessage(id, [weakReader, complete = std::move(complete)](IAMService::MessageResult result) mutable {
        auto strong = weakReader.lock();
        // The reader was let go of while its content was on the way, so there is nothing left to
        // show it in.
        if (!strong) {
            if (complete) complete(false);
            return;
        }
        strong->messageLoaded(result, std::move(complete));
    });
}

void InAppMessageService::iamReaderDidClose(const IAMReader& reader) {
    auto& entry = Kestrevane::shared();
    // The cast brings both pointers to the same base type, so that they can be compared as one
    // object's address.
    if (entry.iamReader.get() != static_cast<const IAMReaderProtocol*>(&reader)) return;
    // The reader is still running the call that told of its close (and so may be its caller):
    // it is let go of on the next turn of the main queue.
    platform::MainQueue::shared().async([closed = std::exchange(entry.iamReader, nullptr)]() mutable { closed.reset(); });
}

// ---- for an event ----------------------------------------------------------------------------------

void InAppMessageService::showByEvent(const std::string& event, bool onlyPreloaded, std::optional<Tags> given,
                                      Tags tags, BoolCompletion complete) {
    if (readerOrGameOpen()) return refuse(readerOpenText, complete);
    auto& manager = IAMManager::shared();
    if (onlyPreloaded) {
        auto list = candidates(manager.lastMessages(), event);
        // Answered before any preload is started, so a refusal here causes no download.
        if (list.empty() || !list.front()->isReady()) return refuse(onlyPreloadedByEventText, complete);
    }
    if (manager.isPreloaded(tags)) return choose(event, onlyPreloaded, std::move(complete));
    std::weak_ptr<InAppMessageService> weak = weak_from_this();
    // `tags` serves this preload, while `given` is kept apart for the repeated call to the entry
    // object.
    manager.preload(std::nullopt, tags,
                    [weak, event, onlyPreloaded, given = std::move(given),
                     complete = std::move(complete)](Result<bool, NetworkError> result) mutable {
                        // The lock is just a test that the service still lives; the repeat goes
                        // through the entry object and not through this pointer.
                        if (!weak.lock()) {
                            if (complete) complete(false);
                            return;
                        }
                        if (result.isFailure()) return refuse(notDownloadedText, complete);
                        // The whole operation runs again: the host may have changed meanwhile
                        // (anonymous, another user, a reader opened), and a preload of other tags
                        // may have answered this one, leaving a list that is not for these tags.
                        platform::MainQueue::shared().async(
                            [weak, event, onlyPreloaded, given = std::move(given),
                             complete = std::move(complete)]() mutable {
                                // Tested again, since the service may have gone between the
                                // preload's answer and this turn of the queue.
                                if (!weak.lock()) {
                                    if (complete) complete(false);
                                    return;
                                }
                                Kestrevane::shared().showInAppMessageWith(event, onlyPreloaded, std::move(given),
                                                                          std::move(complete));
                            });
                    });
}

void InAppMessageService::choose(const std::string& event, bool onlyPreloaded, BoolCompletion complete) {
    auto list = candidates(IAMManager::shared().lastMessages(), event);
    // The message that would be shown is the one that must be ready.
    if (onlyPreloaded && (list.empty() || !list.front()->isReady())) return refuse(onlyPreloadedByEventText, complete);
    // An empty list gets this text only without onlyPreloaded, as the test above has taken the
    // other case. Past this line front() has a message to give.
    if (list.empty()) return refuse(noCandidateText, complete);
    // The front message alone decides whether the server is asked. With A (no limit) ahead of B
    // (limit), A opens without a request; with B in front, both are sent.
    if (!list.front()->hasLimit) return showInAppMessage(list.front()->serverID(), std::move(complete));
    std::weak_ptr<InAppMessageService> weak = weak_from_this();
    IAMService().getLimits(list, [weak, onlyPreloaded,
                                  complete = std::move(complete)](std::shared_ptr<IAMessage> chosen) mutable {
        auto service = weak.lock();
        if (!service) {
            if (complete) complete(false);
            return;
        }
        if (!chosen) return refuse(noLimitText, complete);
        // The server may allow a lower candidate only: it too must be ready.
        if (onlyPreloaded && !chosen->isReady()) return refuse(onlyPreloadedByEventText, complete);
        service->showInAppMessage(chosen->serverID(), std::move(complete));
    });
}

} // namespace kestrevane
