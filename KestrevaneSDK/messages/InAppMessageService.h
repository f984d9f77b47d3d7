#pragma once
// The entry object's in-app message service (the entry object ran its own checks first:
// service key, settings, anonymous mode, device id, user id size, tag size).
//
// Preload: to IAMManager; a failure becomes the host's error ("Failed to preload in app
// messages data", the request failure's text as reason).
//
// Show by id: refused (in-app message failure event, queued; completion false at once) while
// a story reader or a game is open, or, with `onlyPreloaded`, when the first preloaded message
// of that id is missing or not ready. Otherwise a message already on screen is dismissed
// first, then the message opens in a new reader over the host's top view controller: the
// preloaded one, else its content is asked for. The completion answers exactly once: true
// once the message is on screen, false when it could not be shown (the top view controller
// already presents, the content request failed, the presentation was refused, or its reader
// was let go of before it came on screen).
//
// Show for an event: the same reader check; the messages of the tags must have been preloaded
// (a set of tags, order aside): otherwise a preload runs (or the running one for these tags
// is joined), a failed one answers "InAppMessages have not been downloaded and cannot be
// displayed on this event.", and after a successful one the entry object's operation runs
// again with the same arguments, every check included (a preload of other tags that answered
// this one leaves a list that is not for these tags: the repeated call preloads them again).
// Candidates are the preloaded messages subscribed to the event that their display rules
// allow now, by priority for the event (highest first; ties keep the list's order). With
// `onlyPreloaded` the message to be shown must be ready. When the chosen one asks for the
// server's display limits, the limits of all candidates are asked and the first the server
// opens is shown.
//
// The service is the readers' owner: the entry object's `iamReader` is the reader being shown
// and is cleared when that reader closes (a reader closing late never clears a newer one); the
// closed reader itself is let go of on the next turn of the main queue, as it may still be
// running the call that told of its close.
// Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/InAppMessages.h"
#include "KestrevaneSDK/messages/IAMReader.h"

namespace kestrevane {

class IAMessage;

class InAppMessageService final : public InAppMessages,
                                  public IAMReaderDeleagate,
                                  public std::enable_shared_from_this<InAppMessageService> {
public:
    static constexpr const char* readerOpenText =
        "A storis reader or game is open. InAppMessage cannot be shown on top of other readers.";
    static constexpr const char* onlyPreloadedByIDText =
        "The onlyPreloaded parameter was specified when calling showInAppMessageWith. Since the data was not "
        "preloaded, the InAppMessage cannot be shown.";
    static constexpr const char* onlyPreloadedByEventText =
        "The onlyPreloaded parameter was specified when calling showInAppMessageBy. Since the data was not "
        "preloaded, the InAppMessage cannot be shown.";
    static constexpr const char* notDownloadedText =
        "InAppMessages have not been downloaded and cannot be displayed on this event.";
    static constexpr const char* noCandidateText = "No InAppMessage was found that satisfies the conditions.";
    static constexpr const char* noLimitText = "No InAppMessage matching the display limits was found.";

    void preload(std::optional<Tags> ids, Tags tags, std::function<void(Result<bool, KSVError>)> complete) override;
    void showByID(const std::string& id, bool onlyPreloaded, BoolCompletion complete) override;
    void showByEvent(const std::string& event, bool onlyPreloaded, std::optional<Tags> given, Tags tags,
                     BoolCompletion complete) override;

    void iamReaderDidClose(const IAMReader& reader) override;

    /// The candidates for `event` among `messages`: subscribed and allowed now, by priority
    /// (stable).
    static std::vector<std::shared_ptr<IAMessage>> candidates(const std::vector<std::shared_ptr<IAMessage>>& messages,
                                                              const std::string& event);

private:
    void choose(const std::string& event, bool onlyPreloaded, BoolCompletion complete);
    void showInAppMessage(const std::string& id, BoolCompletion complete);
    void openReader(const std::string& id, BoolCompletion complete);
    static bool readerOrGameOpen();
    static void refuse(const std::string& text, BoolCompletion& complete);
};

} // namespace kestrevane
