/*
 * Converts a whole story to and from JSON, tells whether it was opened, and prepares its slides
 * for showing from the cache. Decoding also has a side effect: an opened or favorite story is
 * recorded in LocalDataManager, which isOpened consults later. Before a slide is shown,
 * isSlideReady checks its resources and replaces their keys in the HTML with local file URLs, so
 * that call changes the slides the story holds.
 */
#include "KestrevaneSDK/models/Story.h"

#include <utility>

#include "KestrevaneSDK/core/LocalDataManager.h"
#include "KestrevaneSDK/models/ContentHTMLFile.h"
#include "KestrevaneSDK/models/DeepGameObjectCoding.h"
#include "KestrevaneSDK/models/ResourceKind.h"
#include "KestrevaneSDK/util/TextReplace.h"

namespace kestrevane {

std::shared_ptr<Story> Story::decode(const JSON& value) {
    requireObject(value, "story");
    std::shared_ptr<Story> story(new Story());
    auto id = decodeIfPresent<std::int64_t>(value, "id");
    story->serverID_ = id ? std::to_string(*id) : std::string("0");
    story->title = decodeIfPresent<std::string>(value, "title", "");
    story->statTitle = decodeIfPresent<std::string>(value, "stat_title", "");
    story->source = decodeIfPresent<std::string>(value, "source", "");
    story->image = decodeIfPresent<std::vector<Image>>(value, "image", {});
    story->video = decodeIfPresent<std::vector<Video>>(value, "video_cover", {});
    // Read from its own key and not counted from the slides, so a story can announce 5 slides
    // while its slide list is still empty.
    story->cardsCount_ = decodeIfPresent<std::int64_t>(value, "slides_count", 0);
    story->backgroundColor = decodeIfPresent<std::string>(value, "background_color", "");
    story->titleColor = decodeIfPresent<std::string>(value, "title_color", "");
    story->deepLink = decodeIfPresent<std::string>(value, "deeplink", "");
    // An absent game becomes a default object rather than nothing, which is why encode can write
    // "game_instance" without a check.
    story->deepGame = decodeFieldIfPresent(value, "game_instance", decodeDeepGameObject).value_or(DeepGameObject{});
    story->readerHidden = decodeIfPresent<bool>(value, "hide_in_reader", false);
    story->timelineHidden = decodeIfPresent<bool>(value, "hide_timeline", false);
    story->disableClose = decodeIfPresent<bool>(value, "disable_close", false);
    story->displayTo = decodeDateIfPresent(value, "display_to");
    story->opened = decodeIfPresent<bool>(value, "is_opened", false);
    // Read without a default, since hasContent relies on telling an absent layout from an empty
    // one.
    story->layout_ = decodeIfPresent<std::string>(value, "layout");
    story->updatedAt_ = decodeIfPresent<std::int64_t>(value, "updated_at", 0);
    story->likes = decodeIfPresent<std::int64_t>(value, "like", 0);
    story->favorite = decodeIfPresent<bool>(value, "favorite", false);
    story->hasAudio = decodeIfPresent<bool>(value, "has_audio", false);
    story->likeFN = decodeIfPresent<bool>(value, "like_functional", false);
    story->favoriteFN = decodeIfPresent<bool>(value, "favorite_functional", false);
    story->shareFN = decodeIfPresent<bool>(value, "share_functional", false);
    story->script = decodeIfPresent<std::string>(value, "script", "");
    story->slides_ = decodeIfPresent<std::vector<Slide>>(value, "slides", {});
    story->tags = decodeIfPresent<std::vector<std::string>>(value, "tags", {});
    story->ugcPayload = decodeIfPresent<std::map<std::string, std::string>>(value, "payload", {});

    // A story without id ("0") is no story of the user's: it is never recorded.
    if ((story->opened || story->favorite) && story->serverID_ != "0") {
        // Reached only after every field has decoded, so a story that throws records nothing. A
        // favorite is recorded too: id 42 with "is_opened" false and "favorite" true is marked
        // under "42".
        LocalDataManager::shared().markOpened(story->serverID_);
    }
    return story;
}

OrderedJSON Story::encode() const {
    OrderedJSON result = OrderedJSON::object();
    result["id"] = serverID_;
    result["title"] = title;
    result["stat_title"] = statTitle;
    result["source"] = source;
    result["image"] = encodeList(image);
    result["video_cover"] = encodeList(video);
    result["slides_count"] = cardsCount_;
    result["background_color"] = backgroundColor;
    result["title_color"] = titleColor;
    result["deeplink"] = deepLink;
    result["game_instance"] = encodeDeepGameObject(deepGame);
    result["hide_in_reader"] = readerHidden;
    result["hide_timeline"] = timelineHidden;
    result["disable_close"] = disableClose;
    // Written only when set, as is the layout below, so an absent value is still absent after
    // encoding.
    if (displayTo) result["display_to"] = encodeDate(*displayTo);
    result["is_opened"] = opened;
    result["like"] = likes;
    result["favorite"] = favorite;
    result["has_audio"] = hasAudio;
    result["tags"] = tags;
    result["script"] = script;
    result["slides"] = encodeList(slides_);
    if (layout_) result["layout"] = *layout_;
    result["updated_at"] = updatedAt_;
    result["like_functional"] = likeFN;
    result["favorite_functional"] = favoriteFN;
    result["share_functional"] = shareFN;
    // Starts as an empty object, so a story without payload entries writes {} and not null.
    OrderedJSON payload = OrderedJSON::object();
    for (const auto& [key, text] : ugcPayload) payload[key] = text;
    result["payload"] = std::move(payload);
    return result;
}

// An empty layout text counts as present; a missing layout or an empty slide list means there is
// no content yet.
bool Story::hasContent() const { return layout_.has_value() && !slides_.empty(); }

// The lookup depends on type_, which decode does not read from the JSON, as well as on the id and
// update time that it does read.
std::optional<platform::URL> Story::htmlFileURL() const { return cachedHTMLFileURL(type_, serverID_, updatedAt_); }

// Either source is enough: a story whose own flag is false still counts as opened when its id is
// recorded locally.
bool Story::isOpened() const { return opened || LocalDataManager::shared().isOpened(serverID_); }

// Takes a position in the slide list, not a slide's own index number. Returns false at the first
// resource that is not cached, and otherwise puts file URLs into the HTML along the way. A slide
// without resources is ready at once.
bool Story::isSlideReady(std::int64_t position) {
    // The negative test must come first, because the cast would turn -1 into a huge number. With 3
    // slides, positions 0 to 2 pass and 3 does not.
    if (position < 0 || static_cast<std::uint64_t>(position) >= slides_.size()) return false;
    const Slide& current = slides_[static_cast<std::size_t>(position)];
    // Copies the pointers, not the resources, so both lists can be walked in one pass without
    // changing the slide's own lists.
    std::vector<std::shared_ptr<Resource>> list = current.resources;
    list.insert(list.end(), current.imagesPlaceholders.begin(), current.imagesPlaceholders.end());

    for (const auto& resource : list) {
        if (!resource) continue;
        // Placeholders are held to this test as well, although their keys are left in the HTML
        // further down.
        if (!resource->isCached()) return false;
        // The slide whose HTML names the resource (normally this one); a position the slides
        // do not have names no HTML.
        if (resource->index < 0 || static_cast<std::uint64_t>(resource->index) >= slides_.size()) continue;
        Slide& target = slides_[static_cast<std::size_t>(resource->index)];
        // An empty key must be skipped here, because find reports an empty text at position 0 of
        // any HTML.
        if (resource->key.empty() || target.html.find(resource->key) == std::string::npos) continue;
        const auto fileURL = resource->cachedFileURL();
        // The file is looked up on disk again, so it may have vanished since isCached; the key
        // then stays in the HTML.
        if (!fileURL) continue;
        // A placeholder has to be cached for the slide to be ready, but its key is not replaced
        // here.
        if (fromRawResourceKind(resource->type) == ResourceKind::imagePlaceholder) continue;
        target.html = replacingOccurrences(target.html, resource->key, fileURL->absoluteString());
    }
    return true;
}

// Returns the event payload text of the slide whose own index matches, unlike isSlideReady, which
// goes by list position. The first match wins when an index occurs twice, and "" stands both for
// no such slide and for a slide without payload.
std::string Story::slide(std::int64_t index) const {
    for (const auto& candidate : slides_) {
        if (candidate.index == index) return candidate.eventPayload ? candidate.eventPayload->payload : std::string();
    }
    return "";
}

std::string Story::serverID() const { return serverID_; }

std::optional<std::string> Story::layout() const { return layout_; }

void Story::setLayout(std::optional<std::string> layout) { layout_ = std::move(layout); }

// Replaces the whole list, including any HTML that isSlideReady has rewritten, and leaves
// cardsCount_ as it was.
void Story::setSlides(std::vector<Slide> slides) { slides_ = std::move(slides); }

} // namespace kestrevane
