/*
 * Checks that the grouped facade is a thin layer over the shared entry object: values set through
 * one side are read back through the other. `CoreTest` replaces the entry object for each test,
 * while the facade is fetched from its own shared accessor.
 */
#include <gtest/gtest.h>

#include "KestrevaneSDK/core/KestrevaneAPI.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "tests/core/CoreTestSupport.h"

namespace kestrevane::testing {
namespace {

class FacadeTest : public CoreTest {};

TEST_F(FacadeTest, PlatformIsCopiedIntoTheEntryObject) {
    auto& facade = KestrevaneAPI::shared();
    EXPECT_EQ(&facade.settingsAPI(), &KestrevaneAPI::shared().settingsAPI());
    facade.setPlaform(ExternalPlatforms::flutter);
    facade.setPlaform(ExternalPlatforms::kmp);
    EXPECT_EQ(entry().platform, ExternalPlatforms::kmp);
    EXPECT_EQ(facade.plaform(), ExternalPlatforms::kmp);
    // The fixture's clean-up does not reset the facade, so the test puts the base platform back
    // itself.
    facade.setPlaform(ExternalPlatforms::base);
}

TEST_F(FacadeTest, MembersActOnTheEntryObject) {
    auto& facade = KestrevaneAPI::shared();
    NotificationRecorder recorder({"soundUpdate"});
    // Writing the current value back still posts one notification; the setter does not skip
    // unchanged values.
    facade.appearanceAPI().setMuted(facade.appearanceAPI().muted());
    EXPECT_EQ(recorder.count("soundUpdate"), 1u);

    entry().setPlaceholders({{"old", "1"}});
    // Setting placeholders replaces the whole table, so "old" must be gone afterwards.
    facade.settingsAPI().setPlaceholders({{"new", "2"}});
    EXPECT_EQ(entry().placeholders(), (Settings::Table{{"new", "2"}}));
    EXPECT_EQ(entry().localPlaceholders(), (Settings::Table{{"new", "2"}}));

    facade.setSettings(userSettings("via-facade"));
    EXPECT_EQ(network().settings()->userID, "via-facade");
    EXPECT_EQ(facade.appearanceAPI().favoritesCount(), entry().favoritesCount());

    facade.callbacksAPI().setFailureEvent(nullptr);
    // Clearing the handler with null must leave something callable in the entry object.
    entry().failureEvent(KSVEvent::Failure::networkFailure("no handler, no crash"));
    facade.appearanceAPI().setGoodsCellOldPriceTextColor(platform::Color::black());
    EXPECT_EQ(entry().goodsCellDiscountTextColor(), platform::Color::black());
}

TEST_F(FacadeTest, SingleStoryWithoutATopControllerCompletesWithFalse) {
    entry().showAction = ShowStoryAction::swipe;
    int completions = 0;
    KestrevaneAPI::shared().singleStoryAPI().showStory("1", std::nullopt, [&](bool shown) {
        ++completions;
        EXPECT_FALSE(shown);
    });
    KestrevaneAPI::shared().onboardingsAPI().showOnboarding("o", 1, std::nullopt, std::nullopt, [&](bool shown) {
        ++completions;
        EXPECT_FALSE(shown);
    });
    // The queue is never pumped here, so both completions must have run before their calls
    // returned.
    EXPECT_EQ(completions, 2);
    // A refused story must leave the configured show action as it was.
    EXPECT_EQ(entry().showAction, ShowStoryAction::swipe);
}

TEST_F(FacadeTest, NotificationNames) {
    EXPECT_STREQ(NotificationNames::KSVBannersFailure, "BannersFailure");
    EXPECT_STREQ(NotificationNames::JSConsoleWarning, "JSConsoleWarning");
    EXPECT_STREQ(NotificationNames::remoteUnFavorites, "remoteUnFavorites");
}

} // namespace
} // namespace kestrevane::testing
