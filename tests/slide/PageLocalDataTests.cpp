// The rule the slide, message and banner pages share for values older versions stored under a
// user id and an item id written side by side.
#include <gtest/gtest.h>

#include "KestrevaneSDK/cache/LocalCacheManager.h"
#include "KestrevaneSDK/slide/PageLocalData.h"
#include "KestrevaneSDK/slide/SlideScriptBridge.h"
#include "testing/cache/LocalCacheManagerTestAccess.h"

namespace kestrevane::testing {
namespace {

// An item id is the decimal text of an integer, a user id any text: a joined text is read as
// one pair only when none of its other ends is an item id.
TEST(PageLocalData, AnOlderKeyIsUnambiguousOnlyWhenNoOtherPairJoinsToIt) {
    struct Case {
        const char* user;
        const char* item;
        bool unambiguous;
    };
    const Case cases[] = {
        {"alice", "7", true},
        {"", "7", true},
        {"user_", "5", true},
        {"alice", "0", true},
        {"1", "23", false},      // user "12" with item "3", and user "" with item "123"
        {"12", "3", false},
        {"alice", "23", false},  // user "alice2" with item "3"
        {"user-1", "7", false},  // user "user-" with item "17", user "user" with item "-17"
        {"user-", "5", false},   // user "user" with item "-5"
        {"alice", "-7", false},  // user "alice-" with item "7"
        {"alice", "10", false},  // user "alice1" with item "0"
        {"alice", "07", false},  // not the text of an integer
        {"alice", "x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " + " + c.item);
        EXPECT_EQ(PageLocalData::isUnambiguous(c.user, c.item), c.unambiguous);
    }
}

// A value under the key is read as it is; an older one only when unambiguous, and then moved.
TEST(PageLocalData, AnUnambiguousOlderValueMovesToTheKey) {
    LocalCacheManagerTestAccess::restart();
    auto& store = LocalCacheManager::shared();
    store.set("older", "BN_alice7", LocalCacheType::banner);
    store.set("someone's", "BN_123", LocalCacheType::banner);
    store.set("a story's", "alice8", LocalCacheType::story);

    EXPECT_EQ(PageLocalData::read(LocalCacheType::banner, "BN_", "alice", "7"), "older");
    EXPECT_EQ(store.get("BN_" + SlideScriptBridge::localDataKey("alice", "7"), LocalCacheType::banner), "older");
    EXPECT_FALSE(store.get("BN_alice7", LocalCacheType::banner)) << "the older key goes";
    EXPECT_EQ(PageLocalData::read(LocalCacheType::banner, "BN_", "alice", "7"), "older") << "read from the key now";

    EXPECT_FALSE(PageLocalData::read(LocalCacheType::banner, "BN_", "1", "23"))
        << "the value may be user 12's for item 3";
    EXPECT_FALSE(PageLocalData::read(LocalCacheType::banner, "BN_", "12", "3"));
    EXPECT_EQ(store.get("BN_123", LocalCacheType::banner), "someone's") << "an ambiguous value stays where it is";

    EXPECT_FALSE(PageLocalData::read(LocalCacheType::iam, "IAM_", "alice", "8")) << "each kind has its own store";
    store.set("newer", "IAM_" + SlideScriptBridge::localDataKey("alice", "8"), LocalCacheType::iam);
    store.set("stale", "IAM_alice8", LocalCacheType::iam);
    EXPECT_EQ(PageLocalData::read(LocalCacheType::iam, "IAM_", "alice", "8"), "newer") << "the key comes first";
    EXPECT_EQ(store.get("IAM_alice8", LocalCacheType::iam), "stale");
}

} // namespace
} // namespace kestrevane::testing
