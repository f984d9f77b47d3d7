#pragma once
// The parameter and body keys of the endpoint operations. Keys that fill a path placeholder:
// "serverID" ({{storyID}}), "feedID", "messageID", "bannerPlaceId", "bannerId", "gameID".
namespace kestrevane {

struct RequestParameterKeys {
    RequestParameterKeys() = delete;

    static constexpr const char* serverID = "serverID";
    static constexpr const char* expand = "expand";
    static constexpr const char* tags = "tags";
    static constexpr const char* options = "options";
    static constexpr const char* test = "test";
    static constexpr const char* once = "once";
    static constexpr const char* feedID = "feedID";
    static constexpr const char* limit = "limit";
    static constexpr const char* favorite = "favorite";
    static constexpr const char* fields = "fields";
    static constexpr const char* data = "data";
    static constexpr const char* value = "value";
    static constexpr const char* srcList = "src_list";
    static constexpr const char* gameID = "gameID";
    static constexpr const char* messageID = "messageID";
    static constexpr const char* demoMode = "demoMode";
    static constexpr const char* hasFeatureWebp = "hasFeatureWebp";
    static constexpr const char* bannerPlaceId = "bannerPlaceId";
    static constexpr const char* bannerId = "bannerId";
    /// Identifier lists of the message list and message limits.
    static constexpr const char* id = "id";
    /// The user-story filter map.
    static constexpr const char* filter = "f";
};

} // namespace kestrevane
