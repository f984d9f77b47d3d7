// What a reader's close reports and how it leaves: the values each kind of close fixes, the
// close payload and statistics payloads built from the page's story, the dismissal chosen by
// presentation style, origin, device and swipe, and the backdrop rule.
#include <gtest/gtest.h>

#include <any>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/reader/ReaderClose.h"

namespace kestrevane {
namespace {

// Decodes one JSON literal into a story and then sets its type, because the type comes from the
// argument here. The same text can thus serve as an ordinary story and as a user story, which lets
// the payload test compare the two with nothing else changed.
std::shared_ptr<Story> storyFromJSON(const char* text, StoryType type = StoryType::story) {
    auto story = Story::decode(kestrevane::platform::JSONReader::parse(text));
    story->setType(type);
    return story;
}

// The second row separates the free text from the rest: click("done") keeps "done" as its action
// text, while the action stays click and the reason stays "button-close". The event code is 1
// except in the last row, where custom(2) passes on the caller's number.
TEST(ReaderCloseKinds, EachTriggerFixesItsFourValues) {
    struct Case {
        const char* trigger;
        CloseKind kind;
        const char* actionText;
        CloseStoryAction action;
        const char* reason;
        int eventCode;
    };
    const Case cases[] = {
        {"close button", CloseKind::click("click"), "click", CloseStoryAction::click, "button-close", 1},
        {"script reason", CloseKind::click("done"), "done", CloseStoryAction::click, "button-close", 1},
        {"swipe down or over-scroll", CloseKind::swipe(), "swipe", CloseStoryAction::swipe, "swipe-close", 1},
        {"past the last story", CloseKind::automatic(), "auto", CloseStoryAction::auto_, "auto-close", 1},
        {"programmatic after a jump", CloseKind::custom(2), "custom", CloseStoryAction::custom, "custom-close", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        EXPECT_EQ(c.kind.actionText, c.actionText);
        EXPECT_EQ(c.kind.action, c.action);
        EXPECT_EQ(c.kind.reason, c.reason);
        EXPECT_EQ(c.kind.eventCode, c.eventCode);
    }
}

// Values are read with std::any_cast, which needs the exact stored type and throws otherwise.
// Storing the index as a long, for instance, would fail here even with the right number. The
// numeric id 77 must come out as the text "77".
TEST(ReaderClosePayload, CarriesTheStatisticsTitleAndUserStoryPayloadOnly) {
    // The statistics title is present but empty, so a fallback to "Shown title" would show up as a
    // wrong value.
    const char* json = R"({"id": 77, "title": "Shown title", "stat_title": "", "tags": ["a", "b"],
                          "slides_count": 5, "payload": {"k": "v"}})";
    auto story = storyFromJSON(json);
    auto payload = closePayload(*story, 3, "done", StorySource::favorite, "home");
    EXPECT_EQ(std::any_cast<std::string>(payload.at("id")), "77");
    EXPECT_EQ(std::any_cast<std::string>(payload.at("title")), "") << "the statistics title, not the display one";
    EXPECT_EQ(std::any_cast<std::vector<std::string>>(payload.at("tags")), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(std::any_cast<int>(payload.at("slidesCount")), 5);
    EXPECT_EQ(std::any_cast<int>(payload.at("index")), 3);
    EXPECT_EQ(std::any_cast<std::string>(payload.at("action")), "done");
    EXPECT_EQ(std::any_cast<std::string>(payload.at("source")), "favorite");
    EXPECT_EQ(std::any_cast<std::string>(payload.at("feed")), "home");
    // Absence is checked with count, since at() would throw on a missing key. The story does have
    // a payload in its JSON, so it is the type that keeps it out.
    EXPECT_EQ(payload.count("ugcPayload"), 0u) << "only user stories carry their payload";

    auto ugc = storyFromJSON(json, StoryType::storyUGC);
    payload = closePayload(*ugc, 0, "click", std::nullopt, "");
    using Texts = std::map<std::string, std::string>;
    EXPECT_EQ(std::any_cast<Texts>(payload.at("ugcPayload")), (Texts{{"k", "v"}}));
    EXPECT_EQ(std::any_cast<std::string>(payload.at("source")), "list") << "a reader without an origin reports a list";
}

// Whole payloads are compared, so an extra key fails as surely as a missing one. The "st" value 4
// is the story's slides_count, while "si" is the slide index passed in.
TEST(ReaderClosePayload, StatisticsEventsUseDecimalTextAndAnEmptyFeedWithoutOne) {
    auto story = storyFromJSON(R"({"id": 9, "slides_count": 4})");
    EXPECT_EQ(slideEventPayload(*story, 2, 1500, feedIdText(std::nullopt)),
              (EventPayload{{"i", "9"}, {"si", "2"}, {"d", "1500"}, {"f", ""}}));
    EXPECT_EQ(closeEventPayload(*story, "auto-close", 3, 9000, feedIdText(41)),
              (EventPayload{{"i", "9"}, {"c", "auto-close"}, {"si", "3"}, {"st", "4"}, {"d", "9000"}, {"f", "41"}}));
}

// The rows fit one order of precedence. An allowed zoom for a list or favorites reader wins first,
// even on a pad or after a swipe. Next a pad leaves immediately, whatever the style. Then
// cross-dissolve without a swipe uses the system transition, and the rest slide away. For example,
// a swiped cross-dissolve on a phone slides away, but on a pad without zoom a swiped modal is
// immediate.
TEST(ReaderDismissalChoice, StyleOriginDeviceAndSwipeChooseTheWayOut) {
    using PS = PresentationStyle;
    using RD = ReaderDismissal;
    struct Case {
        const char* name;
        bool zoomAllowed;
        PS style;
        std::optional<StorySource> source;
        bool pad;
        bool swiped;
        RD expected;
    };
    const Case cases[] = {
        {"list reader, zoom style", true, PS::zoom, StorySource::list, false, false, RD::zoomBack},
        {"favorites reader, zoom style, swiped", true, PS::zoom, StorySource::favorite, false, true, RD::zoomBack},
        {"list reader on a pad zooms back too", true, PS::zoom, StorySource::list, true, false, RD::zoomBack},
        {"zoom not allowed", false, PS::zoom, StorySource::list, false, false, RD::slideAway},
        {"single reader, zoom style", true, PS::zoom, StorySource::single, false, false, RD::slideAway},
        {"no origin, zoom style", true, PS::zoom, std::nullopt, false, false, RD::slideAway},
        {"single reader, cross-dissolve", true, PS::crossDissolve, StorySource::single, false, false, RD::system},
        {"list reader, cross-dissolve", true, PS::crossDissolve, StorySource::list, false, false, RD::system},
        {"swiped down, cross-dissolve", true, PS::crossDissolve, StorySource::single, false, true, RD::slideAway},
        {"modal style", true, PS::modal, StorySource::list, false, false, RD::slideAway},
        {"pad, cross-dissolve", true, PS::crossDissolve, StorySource::single, true, false, RD::immediate},
        {"pad, modal, swiped", true, PS::modal, StorySource::onboarding, true, true, RD::immediate},
        {"pad, zoom style, single", true, PS::zoom, StorySource::single, true, false, RD::immediate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readerDismissal(c.zoomAllowed, c.style, c.source, c.pad, c.swiped), c.expected);
    }
}

TEST(ReaderBackdrop, OpaqueBelowTheContainerWidthAndFadingWithTheDrag) {
    EXPECT_EQ(backdropAlpha(434.9), 1.0);
    EXPECT_EQ(backdropAlpha(435), 0.3);
    EXPECT_EQ(swipeFadeFactor(0, 844, 390), 1.0);
    EXPECT_DOUBLE_EQ(swipeFadeFactor(422, 844, 390), 0.5);
    EXPECT_DOUBLE_EQ(swipeFadeFactor(422, 844, 800), 0.15);
    EXPECT_EQ(swipeFadeFactor(10, 0, 390), 1.0) << "no height, no fade";
}

} // namespace
} // namespace kestrevane
