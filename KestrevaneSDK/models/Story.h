#pragma once
// One story as the backend describes it: a feed entry (cover, title, colours, flags) or, once
// its content has been fetched, a full story with page layout, script and slides.
//
// Shared by reference (std::shared_ptr): the lists, the reader, the slide view and the caches
// hold the same object, and a change by one (likes, favorite flag, fetched content, rewritten
// slide HTML) is seen by all. The model holds no lock; callers change one story on one queue
// at a time. Two stories are equal when their ids are equal.
//
// The fields that `ContentProtocol` asks for (id, kind, version, layout, slides, slide count)
// are private and reached through its accessors (`serverID()`, `type()`, …); C++ gives a field
// and a member function of one class no shared name.
//
// Decoding (`decode`, the only way to make a story):
// - every key is optional; absent or null keeps the default; a value of another JSON type
//   fails the whole story with DecodingError, as does a nested image, video, slide, resource
//   or game reference that fails;
// - "id" must be a JSON integer and is kept as its decimal text; absent gives "0";
// - "display_to" is a number of seconds since 2001-01-01 UTC, kept as seconds since 1970;
// - "payload" must be an object of texts;
// - `type` is `story` after decoding (no JSON key); the code that obtains a story sets it;
// - a story that comes marked opened ("is_opened") or favorite, and has a real id (not "0"),
//   is recorded as opened in the local data store; nothing is ever removed there.
// Encoding writes the 28 keys in declaration order: "id" as text, "display_to" and "layout"
// only when present, "game_instance" as an object with "id" only when the game has one.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/DeepGameObject.h"
#include "KestrevaneSDK/core/StoryType.h"
#include "KestrevaneSDK/models/ContentProtocol.h"
#include "KestrevaneSDK/models/Image.h"
#include "KestrevaneSDK/models/JSONTypes.h"
#include "KestrevaneSDK/models/Slide.h"
#include "KestrevaneSDK/models/Video.h"

namespace kestrevane {

class Story : public ContentProtocol {
public:
    using OrderElement = std::string;

    // "id": serverID()
    std::string title;                          // "title"
    std::string statTitle;                      // "stat_title"
    std::string source;                         // "source"
    std::vector<Image> image;                   // "image"
    std::vector<Video> video;                   // "video_cover"
    // "slides_count": cardsCount(); type(), not coded
    std::string backgroundColor;                // "background_color"
    std::string titleColor;                     // "title_color"
    std::string deepLink;                       // "deeplink"
    DeepGameObject deepGame;                    // "game_instance"
    bool readerHidden = false;                  // "hide_in_reader"
    bool timelineHidden = false;                // "hide_timeline"
    bool disableClose = false;                  // "disable_close"
    std::optional<double> displayTo;            // "display_to", seconds since 1970
    bool opened = false;                        // "is_opened"
    // "layout": layout(); "updated_at": updatedAt()
    std::int64_t likes = 0;                     // "like": 1 liked, -1 disliked, 0 neither
    bool favorite = false;                      // "favorite"
    bool hasAudio = false;                      // "has_audio"
    bool likeFN = false;                        // "like_functional"
    bool favoriteFN = false;                    // "favorite_functional"
    bool shareFN = false;                       // "share_functional"
    std::string script;                         // "script"
    // "slides": slides()
    std::vector<std::string> tags;              // "tags"
    std::map<std::string, std::string> ugcPayload;  // "payload"

    /// Throws DecodingError (see above).
    static std::shared_ptr<Story> decode(const JSON& value);
    OrderedJSON encode() const override;

    /// True when a layout is present and there is at least one slide.
    bool hasContent() const override;
    /// The story's cached page (see ContentHTMLFile.h), or nothing.
    std::optional<platform::URL> htmlFileURL() const override;
    /// `opened`, or whether the local data store has recorded the id as opened.
    bool isOpened() const;

    /// Whether the slide at `position` of `slides` can be shown from local files: every
    /// resource and image placeholder of it is cached. On the way, each cached resource key
    /// (not a placeholder key) found in the HTML of the slide the resource names by its
    /// `index` is replaced by the file URL of the cached file, and that slide is written back.
    /// False for a position outside `slides` and at the first uncached resource; a resource
    /// whose `index` names no slide, or whose key is empty, changes no HTML.
    bool isSlideReady(std::int64_t position);

    /// The event-payload text of the first slide whose `index` equals `index`; "" when no
    /// slide has it or that slide has no event payload.
    std::string slide(std::int64_t index) const;

    const std::string& orderElement() const { return serverID_; }

    // ContentProtocol: the fields it reads are reached through these accessors.
    std::string serverID() const override;
    StoryType type() const override { return type_; }
    /// The code that obtains a story sets its kind.
    void setType(StoryType type) { type_ = type; }
    std::int64_t updatedAt() const override { return updatedAt_; }
    std::optional<std::string> layout() const override;
    void setLayout(std::optional<std::string> layout) override;
    const std::vector<Slide>& slides() const override { return slides_; }
    std::vector<Slide>& slides() override { return slides_; }
    void setSlides(std::vector<Slide> slides) override;
    std::int64_t cardsCount() const override { return cardsCount_; }

    friend bool operator==(const Story& a, const Story& b) { return a.serverID_ == b.serverID_; }

private:
    Story() = default;

    std::string serverID_;                 // "id"
    std::int64_t cardsCount_ = 0;          // "slides_count"
    StoryType type_ = StoryType::story;    // not coded
    std::optional<std::string> layout_;    // "layout"
    std::int64_t updatedAt_ = 0;           // "updated_at"
    std::vector<Slide> slides_;            // "slides"
};

} // namespace kestrevane
