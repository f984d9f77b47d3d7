#pragma once
// A cacheable content of any type whose id, slides and page layout a test or benchmark
// chooses; its cached page is where a story's of the same id and version would be.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/models/ContentProtocol.h"

namespace kestrevane {

class StubContent final : public ContentFields {
public:
    StubContent(std::string id, StoryType type, std::vector<Slide> slides,
                std::optional<std::string> layout = std::string("<html/>"), std::int64_t updatedAt = 7);

    StoryType type() const override { return type_; }
    std::int64_t cardsCount() const override { return static_cast<std::int64_t>(slides_.size()); }
    std::optional<platform::URL> htmlFileURL() const override;
    OrderedJSON encode() const override;

private:
    StoryType type_;
};

} // namespace kestrevane
