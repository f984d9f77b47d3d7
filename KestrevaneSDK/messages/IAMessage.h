#pragma once
// An in-app message: one HTML card the backend targets at the user, with the host events that
// may trigger it, its display window and frequency limit, and its appearance.
//
// Shared by reference (std::shared_ptr): the preloaded list, the reader and the caches hold
// the same object, and the preloading rewrites its slide HTML in place. No lock: callers
// change one message on one queue at a time (the main queue). Two messages are equal when
// their ids are equal.
//
// Decoding (`decode`, the only way to make a message): every key is optional; absent or null
// keeps the default; a value of another JSON type, a "type" outside 1…3, or a failing slide,
// event or appearance fails the message (DecodingError) and with it any list that holds it.
// "id" must be a JSON integer and is kept as its decimal text ("0" when absent);
// "display_from" / "display_to" are Unix times in seconds. `type` is always `iam`.
//
// The fields `ContentProtocol` reads (id, kind, version, layout, slides) are reached through
// its accessors (`serverID()`, `updatedAt()`, …).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/InAppMessageData.h"
#include "KestrevaneSDK/messages/IAMAppearance.h"
#include "KestrevaneSDK/models/ContentProtocol.h"

namespace kestrevane {

/// A host event that may trigger a message; among several candidates for one event the higher
/// priority wins. All three keys are required.
struct IAMShowEvent {
    std::int64_t id = 0;        // "id"
    std::string name;           // "name"
    std::int64_t priority = 0;  // "priority"

    static IAMShowEvent decode(const JSON& value);
    OrderedJSON encode() const;
    bool operator==(const IAMShowEvent&) const = default;
};

class IAMessage : public ContentFields {
public:
    // "id": serverID()
    std::string campaignName;                     // "campaign_name"
    bool hasPlaceholder = false;                  // "has_placeholder"
    std::optional<std::int64_t> frequencyLimit;   // "frequency_limit", seconds
    IAMPresentType presentType = IAMPresentType::bottomSheet;  // "type"
    // "layout": layout(); "slides": slides()
    std::vector<IAMShowEvent> events;             // "events"
    std::optional<std::int64_t> displayTo;        // "display_to"
    std::int64_t displayFrom = 0;                 // "display_from"
    std::shared_ptr<IAMAppearance> appearance;    // "appearance"
    // type(): always iam, not coded
    bool disableClose = false;                    // "disable_close"
    // "updated_at": updatedAt()
    bool hasLimit = false;                        // "has_limit"

    /// Throws DecodingError (see above).
    static std::shared_ptr<IAMessage> decode(const JSON& value);
    OrderedJSON encode() const override;

    /// The message as the host sees it in events.
    InAppMessageData iamData() const;

    /// The cached page of the message (see ContentHTMLFile.h: a page of the older naming is
    /// dropped; with no page for the current version, the pages of other versions are dropped
    /// and the answer is nothing).
    std::optional<platform::URL> htmlFileURL() const override;

    /// True when every resource and image placeholder of slide `slideIndex` is cached (its
    /// cache entry recorded and its file in the cache folder). Then every occurrence of the
    /// non-empty key of each resource (not an image placeholder) in that slide's HTML is
    /// replaced by its cached file's URL, in one pass over the HTML. When one is not cached the
    /// answer is false and the slide is left as it came. False for an index outside the
    /// slides; true for a slide with nothing to fetch.
    bool resolveCachedResources(std::int64_t slideIndex);

    /// Whether the message can be shown from local files now: a layout, at least one slide,
    /// its current page cached (see `htmlFileURL`), the session's shared assets complete, and
    /// `resolveCachedResources(0)`. The conditions are checked in that order and the first
    /// false one ends the check (with the side effects of the steps reached).
    bool isReady();

    /// Whether the display rules allow a show now (the clock's date, whole seconds):
    /// the window is open strictly after `displayFrom` and before `displayTo`; a message never
    /// shown to the current user may be shown; once shown, without a frequency limit never
    /// again, with a limit of 0 always, otherwise once more than `frequencyLimit` seconds have
    /// passed since the last show.
    bool canShow() const;

    // ContentProtocol.
    StoryType type() const override { return StoryType::iam; }
    std::int64_t cardsCount() const override { return static_cast<std::int64_t>(slides_.size()); }

    friend bool operator==(const IAMessage& a, const IAMessage& b) { return a.serverID_ == b.serverID_; }

private:
    IAMessage() = default;
};

/// The body of the message-list answer: {"messages": [...]}, the key required.
struct IAMessages {
    std::vector<std::shared_ptr<IAMessage>> messages;

    static IAMessages decode(const JSON& value);
};

/// One element of the display-limits answer (a JSON array); all three keys required.
struct IAMessageLimit {
    std::int64_t messageId = 0;  // "messageId"
    bool canOpen = false;        // "canOpen"
    std::int64_t expire = 0;     // "expire", carried, not used

    static IAMessageLimit decode(const JSON& value);
    bool operator==(const IAMessageLimit&) const = default;
};

} // namespace kestrevane
