#pragma once
// A story reduced to the plain texts a host widget shows: id, title, first cover image URL
// ("" when the story has no image) and background colour text.
#include <string>

namespace kestrevane {

class WidgetStory {
public:
    const std::string& id() const { return id_; }
    const std::string& title() const { return title_; }
    const std::string& image() const { return image_; }
    const std::string& color() const { return color_; }

    /// The record of a story model (`serverID()`, and the fields `title`, `image` (list of
    /// items with `url`) and `backgroundColor`).
    template <class Story>
    static WidgetStory from(const Story& story) {
        WidgetStory widget;
        widget.id_ = story.serverID();
        widget.title_ = story.title;
        widget.image_ = story.image.empty() ? std::string() : std::string(story.image.front().url);
        widget.color_ = story.backgroundColor;
        return widget;
    }

    bool operator==(const WidgetStory&) const = default;

private:
    WidgetStory() = default;
    std::string id_;
    std::string title_;
    std::string image_;
    std::string color_;
};

} // namespace kestrevane
