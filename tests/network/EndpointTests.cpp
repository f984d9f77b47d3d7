// The endpoint table and the composition of paths and queries.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/NetworkServiceAPI.h"
#include "KestrevaneSDK/network/NetworkServiceMethod.h"
#include "KestrevaneSDK/network/RequestParameters.h"

namespace kestrevane {
namespace {

using OrderedJSON = nlohmann::ordered_json;

// Each endpoint's text is parsed back and must give the same endpoint. Two endpoints sharing one
// text would fail here, since the parser can return only one of them. The four methods go through
// the same check.
TEST(EndpointTable, RawValuesRoundTripExactly) {
    const auto& all = allNetworkServiceAPIs();
    // The count is pinned, so adding or removing an endpoint means changing this number too.
    ASSERT_EQ(all.size(), 28u);
    for (auto api : all) EXPECT_EQ(fromRawNetworkServiceAPI(rawValue(api)), api) << rawValue(api);
    EXPECT_EQ(rawValue(NetworkServiceAPI::sessionOpen), "session/open");
    EXPECT_EQ(rawValue(NetworkServiceAPI::bannerData), "inappmessaging/banner/{{bannerId}}/data");
    EXPECT_EQ(fromRawNetworkServiceAPI("story"), NetworkServiceAPI::story);
    // Parsing takes the exact text: another case or a trailing slash gives nullopt, not the
    // nearest endpoint.
    EXPECT_EQ(fromRawNetworkServiceAPI("Story"), std::nullopt);
    EXPECT_EQ(fromRawNetworkServiceAPI("story/"), std::nullopt);

    for (auto method : {NetworkServiceMethod::get, NetworkServiceMethod::post, NetworkServiceMethod::put,
                        NetworkServiceMethod::delete_}) {
        EXPECT_EQ(fromRawNetworkServiceMethod(rawValue(method)), method);
    }
    // The enumerator ends in an underscore because `delete` is a C++ keyword; the text sent has
    // none.
    EXPECT_EQ(rawValue(NetworkServiceMethod::delete_), "DELETE");
    EXPECT_EQ(fromRawNetworkServiceMethod("get"), std::nullopt);
}

// Each row gives composePath an endpoint and parameters and compares the whole string, so the
// order of the keys and the escaping count as much as the values.
TEST(EndpointTable, PathsAndQueriesCompose) {
    struct Case {
        const char* name;
        NetworkServiceAPI api;
        // No map and an empty map differ: nullopt leaves "{{feedID}}" in the path and adds no
        // query, while an empty map still gives "?format=json".
        std::optional<RequestParameters> parameters;
        std::string expected;
    };
    // Escaping depends on the place. In a query value "/" and "?" stay and "=" becomes %3D; in a
    // path segment "/" and "?" become %2F and %3F and "=" stays. A segment that is just ".."
    // becomes %2E%2E, but the dots inside "12/../34" stay, as its slashes are already escaped.
    const std::vector<Case> cases = {
        {"feed with tags", NetworkServiceAPI::feed, RequestParameters{{"feedID", "main"}, {"tags", "a,b"}},
         "feed/main?format=json&tags=a%2Cb"},
        {"numeric story id", NetworkServiceAPI::storyCurrent, RequestParameters{{"serverID", 42}}, "story/42?format=json"},
        {"banner place key leaves the query", NetworkServiceAPI::bannerPlace,
         RequestParameters{{"bannerPlaceId", "top"}}, "banner/place/top?format=json"},
        {"foreign placeholder key disappears", NetworkServiceAPI::story, RequestParameters{{"gameID", "g1"}},
         "story?format=json"},
        {"empty map", NetworkServiceAPI::inAppMessages, RequestParameters{}, "inappmessaging?format=json"},
        {"absent map", NetworkServiceAPI::feed, std::nullopt, "feed/{{feedID}}"},
        {"caller's format replaced", NetworkServiceAPI::ugcFeed, RequestParameters{{"format", "xml"}},
         "ugc/feed?format=json"},
        {"empty text dropped, empty list expands to nothing", NetworkServiceAPI::story,
         RequestParameters{{"test", ""}, {"ids", OrderedJSON::array()}}, "story?format=json"},
        {"list and boolean", NetworkServiceAPI::inAppMessageLimit,
         RequestParameters{{"ids", OrderedJSON::array({1, 2})}, {"all", true}, {"none", false}},
         "inappmessaging/message-limit?all=1&format=json&ids%5B%5D=1&ids%5B%5D=2&none=0"},
        {"nested key escaped at the leaf", NetworkServiceAPI::feed,
         RequestParameters{{"feedID", "main"}, {"options", OrderedJSON{{"pos", "top"}}}},
         "feed/main?format=json&options%5Bpos%5D=top"},
        {"fractions as printed", NetworkServiceAPI::story, RequestParameters{{"ratio", 1.5}}, "story?format=json&ratio=1.5"},
        {"escaping set", NetworkServiceAPI::story,
         RequestParameters{{"q", "a b&c=d/e?f~g.h-i_j:k#l"}, {"z key", "Ölfa"}},
         "story?format=json&q=a%20b%26c%3Dd/e?f~g.h-i_j%3Ak%23l&z%20key=%C3%96lfa"},
        {"keys sorted by bytes", NetworkServiceAPI::story, RequestParameters{{"b", 1}, {"B", 2}, {"a", 3}},
         "story?B=2&a=3&b=1&format=json"},
        {"format takes its place between neighbouring keys", NetworkServiceAPI::feed,
         RequestParameters{{"form", "x"}, {"feedID", "main"}, {"format2", 2}, {"fo", ""}},
         "feed/main?form=x&format=json&format2=2"},
        {"placeholder value is one path segment", NetworkServiceAPI::storyCurrent,
         RequestParameters{{"serverID", "12/../34?x=1 y"}}, "story/12%2F..%2F34%3Fx=1%20y?format=json"},
        {"dot segments are encoded", NetworkServiceAPI::storyLike, RequestParameters{{"serverID", ".."}},
         "story-like/%2E%2E?format=json"},
        {"every occurrence filled", NetworkServiceAPI::inAppMessageData, RequestParameters{{"messageID", "m-1"}},
         "inappmessaging/message/m-1/data?format=json"},
    };
    for (const auto& c : cases) {
        // EXPECT lets the remaining rows run after a mismatch, and the row's name tells which one
        // failed.
        EXPECT_EQ(NetworkService::composePath(c.api, c.parameters), c.expected) << c.name;
    }
}

TEST(EndpointTable, QueryComponentsExpandRecursively) {
    // ordered_json keeps the order of insertion, so the pairs under "b" come before "a": nothing
    // is sorted at this level. The list gives one pair per element, each under the key f[b][] in
    // escaped form, and `true` becomes "1".
    auto pairs = queryComponents("f", OrderedJSON{{"b", OrderedJSON::array({true, "x y"})}, {"a", 2}});
    // A vector of pairs, not a map: the same key occurs twice and the order is part of the result.
    std::vector<std::pair<std::string, std::string>> expected = {
        {"f%5Bb%5D%5B%5D", "1"}, {"f%5Bb%5D%5B%5D", "x%20y"}, {"f%5Ba%5D", "2"}};
    EXPECT_EQ(pairs, expected);
    // Text that is not UTF-8 is used as it is.
    EXPECT_EQ(escapeQueryComponent(std::string("a\xff")), std::string("a\xff"));
}

} // namespace
} // namespace kestrevane
