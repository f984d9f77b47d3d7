#pragma once
// What the content pre-cacher reports to its reader, with the id of the content concerned:
// a completion or a failure (exactly one of the two per report).
//
//   Complete  card(index)      a slide is ready (its resources were handled)
//             resource(r)      one resource was downloaded and recorded
//             content          the content's page was just written
//             start / full     a task of part start / rest finished
//   Failure   card(index)      a resource of that slide was not stored
//             story            fetching the story's content failed
#include <cstdint>
#include <memory>
#include <variant>

namespace kestrevane {

class Resource;

struct CacheEvent {
    CacheEvent() = delete;

    struct Card {
        std::int64_t index = 0;
        friend bool operator==(const Card&, const Card&) = default;
    };
    struct ResourceStored {
        std::shared_ptr<Resource> resource;
        friend bool operator==(const ResourceStored&, const ResourceStored&) = default;
    };
    struct Content {
        friend bool operator==(const Content&, const Content&) = default;
    };
    struct Start {
        friend bool operator==(const Start&, const Start&) = default;
    };
    struct Full {
        friend bool operator==(const Full&, const Full&) = default;
    };
    struct Story {
        friend bool operator==(const Story&, const Story&) = default;
    };

    using Complete = std::variant<Card, ResourceStored, Content, Start, Full>;
    using Failure = std::variant<Card, Story>;
};

} // namespace kestrevane
