/*
 * Turns a timing kind into its report name by using the kind as an index into a fixed table.
 */
#include "KestrevaneSDK/network/TimingKind.h"

#include <array>

namespace kestrevane {

std::string TimingKind::name(int kind) {
    // The order must match the constants in the header: apiStory is 4 and kNames[4] is
    // "api_story". A name inserted in the middle would shift all those after it.
    static constexpr std::array<const char*, 24> kNames = {
        "api_session_open",  "api_session_update",      "api_session_close",   "api_story_list",
        "api_story",         "api_favorite_item",       "api_favorite_list",   "api_favorite",
        "api_favorite_remove_all", "api_onboarding",    "api_like",            "api_share",
        "widget_init",       "slide_show",              "game_logger",         "game_download",
        "game_unzip",        "game_init",               "game_resources_download", "goods_resources",
        "editor_download",   "editor_unzip",            "editor_init",         "editor_get_upload_server",
    };
    // `named` is 24, equal to the table's size, so it leaves here with the empty text.
    if (kind < 0 || kind >= static_cast<int>(kNames.size())) return {};
    return kNames[static_cast<std::size_t>(kind)];
}

} // namespace kestrevane
