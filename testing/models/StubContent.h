#pragma once
// A cacheable content of any type whose id, slides and page layout a test or benchmark
// chooses; its cached page is where a story's of the same id and version would be.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/models/ContentProtocol.h"

namespace kestrevane {

class StubContent final : public ContentProtocol {
public:
    StubContent(std::string id, StoryType type, std::vector<Slide> slides,
                std::optional<std::string> layout = std::string("<html/>"), std::int64_t updatedAt = 7);

    std::string serverID() const override { return id_; }
    StoryType type() const override { return type_; }
    std::int64_t updatedAt() const override { return updatedAt_; }
    std::optional<std::string> layout() const override { return layout_; }
    void setLayout(std::optional<std::string> layout) override { layout_ = std::move(layout); }
    const std::vector<Slide>& slides() const override { return slides_; }
    std::vector<Slide>& slides() override { return slides_; }
    void setSlides(std::vector<Slide> slides) override { slides_ = std::move(slides); }
    std::int64_t cardsCount() const override { return static_cast<std::int64_t>(slides_.size()); }
    bool hasContent() const override { return layout_.has_value() && !slides_.empty(); }
    std::optional<platform::URL> htmlFileURL() const override;
    OrderedJSON encode() const override { return OrderedJSON::object(); }

private:
    std::string id_;
    StoryType type_;
    std::vector<Slide> slides_;
    std::optional<std::string> layout_;
    std::int64_t updatedAt_;
};

} // namespace kestrevane
