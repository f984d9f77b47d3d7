#pragma once
// The kinds of request and content timings and the names their reports carry.
//
// A kind is one byte, 0 to 24. Kinds 0 to 23 each have a fixed report name (`name`); kind 24
// (`named`) has none: such a timing carries the name its caller gives (a web page's own
// profiling key, for instance). Out-of-range kinds have no name either.
#include <cstdint>
#include <string>

namespace kestrevane {

struct TimingKind {
    TimingKind() = delete;

    static constexpr int apiSessionOpen = 0;
    static constexpr int apiSessionUpdate = 1;
    static constexpr int apiSessionClose = 2;
    static constexpr int apiStoryList = 3;
    static constexpr int apiStory = 4;
    static constexpr int apiFavoriteItem = 5;
    static constexpr int apiFavoriteList = 6;
    static constexpr int apiFavorite = 7;
    static constexpr int apiFavoriteRemoveAll = 8;
    static constexpr int apiOnboarding = 9;
    static constexpr int apiLike = 10;
    static constexpr int apiShare = 11;
    static constexpr int widgetInit = 12;
    static constexpr int slideShow = 13;
    static constexpr int gameLogger = 14;
    static constexpr int gameDownload = 15;
    static constexpr int gameUnzip = 16;
    static constexpr int gameInit = 17;
    static constexpr int gameResourcesDownload = 18;
    static constexpr int goodsResources = 19;
    static constexpr int editorDownload = 20;
    static constexpr int editorUnzip = 21;
    static constexpr int editorInit = 22;
    static constexpr int editorGetUploadServer = 23;
    static constexpr int named = 24;

    /// The report name of `kind` ("api_session_open" … "editor_get_upload_server"); the empty
    /// text for `named` and for any kind outside 0 … 24.
    static std::string name(int kind);
};

} // namespace kestrevane
