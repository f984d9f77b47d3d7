// The session models and the optional-field rule.
#include <gtest/gtest.h>

#include "KestrevaneSDK/network/DecodeWrapper.h"
#include "KestrevaneSDK/network/SessionObject.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "testing/gtest/TestEnvironment.h"

namespace kestrevane {
namespace {

// Checks how session JSON is decoded into SessionObject, how it is written back, and when a
// Session stops being valid. Decoding turns the relative `expire_in` into an absolute `expire` by
// adding the current time, so the exact expiry checks need the test clock to stand at
// kTestStartDate when decode runs. The larger tests go through the decode helper below, the
// validity test uses Session::decode and then moves the clock, and the last test exercises the
// field helper decodeWrapper by itself.
const std::int64_t kNow = static_cast<std::int64_t>(testing::kTestStartDate);

// Exceptions from either step pass straight through, which lets the table below expect a
// DecodingError from one call.
SessionObject decode(const std::string& text) { return SessionObject::decode(parseJSON(text)); }

// A complete asset that decodes. The adjacent raw strings join into one object, so the comma
// ending the first piece separates `mimeType` from `sha1`.
const char* kAsset =
    R"({"url":"https://cdn/f.woff","type":"font-face","format":"woff","size":10,"mimeType":"font/woff",)"
    R"("sha1":"ab","key":"{{%font}}","filename":"f.woff"})";

// Only `id` and `expire_in` are sent, so every other value checked here comes from the model.
TEST(SessionModels, MinimalAnswerTakesEveryDefault) {
    auto object = decode(R"({"session": {"id": "s1", "expire_in": 3600}})");
    EXPECT_EQ(object.session.id, "s1");
    EXPECT_EQ(object.session.expireIn, 3600);
    // The answer holds no `expire`; 3600 is added to the time of decoding.
    EXPECT_EQ(object.session.expire, kNow + 3600);
    EXPECT_EQ(object.timestemp, 0);
    EXPECT_TRUE(object.placeholders.empty());
    EXPECT_TRUE(object.imagePlaceholders.empty());
    // The flag defaults differ: profiling and the first statistic flag start on, the second and
    // UGC start off.
    EXPECT_TRUE(object.allowProfiling);
    EXPECT_TRUE(object.allowStatV1);
    EXPECT_FALSE(object.allowStatV2);
    EXPECT_FALSE(object.allowUGC);
    EXPECT_TRUE(object.cache.empty());
    EXPECT_FLOAT_EQ(object.ratio, 1.0f);
    EXPECT_FALSE(object.preloadGame);
    EXPECT_FALSE(object.editor);
}

// Absent or null optional fields take defaults, a wrong type is normally an error, and `editor` is
// the lenient exception: a number, null or a list leaves it unset.
TEST(SessionModels, DecodingRules) {
    struct Case {
        const char* name;
        std::string json;
        bool decodes;
        // Stays empty for rows that must throw, as there is no object to look at.
        std::function<void(const SessionObject&)> check = nullptr;
    };
    // Some rows test limits. 3e38 still fits a float, whose maximum is about 3.4e38, yet the ratio
    // falls back to 1, as it does for 1e-38 and -0.5. An `expire_in` of 9223372036854775807 would
    // overflow once the current time is added, so the expiry must stop at the int64 maximum.
    const std::vector<Case> cases = {
        {"no session", R"({"server_timestamp": 1})", false},
        {"null session", R"({"session": null})", false},
        {"empty session", R"({"session": {}})", true,
         [](const SessionObject& o) {
             EXPECT_EQ(o.session.id, "");
             EXPECT_EQ(o.session.expireIn, 0);
             // With `expire_in` at 0 the expiry equals the moment of decoding.
             EXPECT_EQ(o.session.expire, kNow);
         }},
        {"session id of another type", R"({"session": {"id": 5}})", false},
        {"server expire ignored", R"({"session": {"id": "s", "expire_in": 10, "expire": 99}})", true,
         [](const SessionObject& o) { EXPECT_EQ(o.session.expire, kNow + 10); }},
        {"null profiling keeps true", R"({"session": {}, "is_allow_profiling": null})", true,
         [](const SessionObject& o) { EXPECT_TRUE(o.allowProfiling); }},
        {"false profiling", R"({"session": {}, "is_allow_profiling": false})", true,
         [](const SessionObject& o) { EXPECT_FALSE(o.allowProfiling); }},
        {"numeric profiling", R"({"session": {}, "is_allow_profiling": 1})", false},
        {"text profiling", R"({"session": {}, "is_allow_profiling": "true"})", false},
        {"null statistic v2", R"({"session": {}, "is_allow_statistic_v2": null})", true,
         [](const SessionObject& o) { EXPECT_FALSE(o.allowStatV2); }},
        {"editor number", R"({"session": {}, "editor": 5})", true, [](const SessionObject& o) { EXPECT_FALSE(o.editor); }},
        {"editor null", R"({"session": {}, "editor": null})", true, [](const SessionObject& o) { EXPECT_FALSE(o.editor); }},
        {"editor list", R"({"session": {}, "editor": []})", true, [](const SessionObject& o) { EXPECT_FALSE(o.editor); }},
        {"editor empty object", R"({"session": {}, "editor": {}})", true,
         [](const SessionObject& o) {
             // An empty object is enough to set `editor`. The assertion leaves the lambda before
             // the dereference below if it is unset.
             ASSERT_TRUE(o.editor);
             EXPECT_EQ(o.editor->url, "");
         }},
        {"one good asset", std::string(R"({"session": {}, "cache": [)") + kAsset + "]}", true,
         [](const SessionObject& o) {
             // Guards the index below, which would be undefined on an empty list.
             ASSERT_EQ(o.cache.size(), 1u);
             EXPECT_EQ(o.cache[0].type, "font-face");
         }},
        {"one bad asset fails all", std::string(R"({"session": {}, "cache": [)") + kAsset + R"(, {"url": "x"}]})", false},
        {"placeholders with a number", R"({"session": {}, "placeholders": [{"name": "a", "default_value": 1}]})", false},
        {"ratio and camel-case preload", R"({"session": {}, "preview_aspect_ratio": 0.5625, "preloadGame": true})", true,
         [](const SessionObject& o) {
             EXPECT_FLOAT_EQ(o.ratio, 0.5625f);
             EXPECT_TRUE(o.preloadGame);
         }},
        {"cover ratio too small to size a cover", R"({"session": {}, "preview_aspect_ratio": 1e-38})", true,
         [](const SessionObject& o) { EXPECT_FLOAT_EQ(o.ratio, 1.0f); }},
        {"cover ratio too large to size a cover", R"({"session": {}, "preview_aspect_ratio": 3e38})", true,
         [](const SessionObject& o) { EXPECT_FLOAT_EQ(o.ratio, 1.0f); }},
        {"cover ratio below 0", R"({"session": {}, "preview_aspect_ratio": -0.5})", true,
         [](const SessionObject& o) { EXPECT_FLOAT_EQ(o.ratio, 1.0f); }},
        {"huge expire_in is clamped", R"({"session": {"expire_in": 9223372036854775807}})", true,
         [](const SessionObject& o) { EXPECT_EQ(o.session.expire, std::numeric_limits<std::int64_t>::max()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.decodes) {
            // The exception type matters too: a parser error escaping as another type would fail
            // the row.
            EXPECT_THROW(decode(c.json), DecodingError);
            continue;
        }
        // Declared outside the macro, because ASSERT_NO_THROW runs its statement in an inner block
        // and the checks need the object afterwards.
        SessionObject object;
        ASSERT_NO_THROW(object = decode(c.json));
        // Calling an empty std::function would throw, so a row without a check stops at having
        // decoded.
        if (c.check) c.check(object);
    }
}

// The input's `expire` of 1 must not survive a round trip; the encoded value is the decoding time
// plus 60.
TEST(SessionModels, EncodingWritesTheComputedExpiryInCodingKeyOrder) {
    auto object = decode(R"({"session": {"id": "s", "expire_in": 60, "expire": 1}, "is_allow_ugc": true})");
    auto json = object.encode();
    std::vector<std::string> keys;
    // Collects keys in iteration order, so a container that sorts them would fail by putting
    // `cache` first. The unset `editor` has no key at all.
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"session", "server_timestamp", "placeholders", "image_placeholders",
                                              "is_allow_profiling", "is_allow_statistic_v1", "is_allow_statistic_v2",
                                              "is_allow_ugc", "cache", "preview_aspect_ratio", "preloadGame"}));
    // Comparing the dumped text also fixes the key order inside the nested object.
    EXPECT_EQ(json["session"].dump(), R"({"id":"s","expire_in":60,"expire":)" + std::to_string(kNow + 60) + "}");
}

// isExpire returns true while the session can still be used, the reverse of how it reads. Callers
// must not negate it by mistake.
TEST(SessionModels, IsExpireMeansStillValid) {
    auto hour = Session::decode(parseJSON(R"({"expire_in": 3600})"));
    auto zero = Session::decode(parseJSON(R"({"expire_in": 0})"));
    EXPECT_TRUE(hour.isExpire());
    // Zero seconds of life means invalid from the start, without any clock movement.
    EXPECT_FALSE(zero.isExpire());
    // One second of the 3600 is left, so the session still counts as valid.
    platform::MainQueue::shared().advance(3599);
    EXPECT_TRUE(hour.isExpire());
    // Now the clock equals `expire`, and equality already means invalid.
    platform::MainQueue::shared().advance(1);
    EXPECT_FALSE(hour.isExpire());
}

// A present value of the wrong type must throw instead of hiding behind the default: the text "7"
// is not converted to the number 7.
TEST(SessionModels, DecodeWrapperUsesTheDefaultOnlyForAbsentOrNull) {
    auto object = parseJSON(R"({"a": null, "b": 7, "c": "7"})");
    EXPECT_EQ(decodeWrapper<std::int64_t>(object, "a", 3), 3);
    EXPECT_EQ(decodeWrapper<std::int64_t>(object, "missing", 3), 3);
    EXPECT_EQ(decodeWrapper<std::int64_t>(object, "b", 3), 7);
    EXPECT_THROW(decodeWrapper<std::int64_t>(object, "c", 3), DecodingError);
}

} // namespace
} // namespace kestrevane
