#pragma once
// One story cover a list reported as visible: which story, where in the list, and the largest
// share of its area seen on screen since the list last handed its items over (a fraction from
// 0 to 1). Two items are equal when their story ids are equal. Hosts receive items from the
// list and never make them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrevane {

class StoryViewCollectionDelegate;

class VisibleStoryItem {
public:
    std::int64_t storyId() const { return storyId_; }
    /// The cover's item number (counts the editor cell when one is shown).
    int index() const { return index_; }
    const std::optional<std::string>& title() const { return title_; }
    const std::string& feed() const { return feed_; }
    const std::vector<std::string>& tags() const { return tags_; }
    int slidesCount() const { return slidesCount_; }
    double visiblePercents = 0;

    bool operator==(const VisibleStoryItem& other) const { return storyId_ == other.storyId_; }

private:
    friend class StoryViewCollectionDelegate;
    VisibleStoryItem(std::int64_t storyId, int index, std::optional<std::string> title, std::string feed,
                     std::vector<std::string> tags, int slidesCount, double share)
        : visiblePercents(share), storyId_(storyId), index_(index), title_(std::move(title)), feed_(std::move(feed)),
          tags_(std::move(tags)), slidesCount_(slidesCount) {}

    std::int64_t storyId_;
    int index_;
    std::optional<std::string> title_;
    std::string feed_;
    std::vector<std::string> tags_;
    int slidesCount_;
};

} // namespace kestrevane
