/*
 * Makes a game's archive in a temporary file, reads it into memory, and registers two routes on
 * the local backend: the launch answer describing the archive, and the archive itself.
 */
#include "testing/games/GamePageServing.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/util/Digests.h"
#include "testing/BackendAnswer.h"

namespace kestrevane::testing {

bool serveGamePage(LocalBackend& api, const std::string& id, const std::vector<ZipFixtureEntry>& entries) {
    // The process id keeps test processes running side by side off each other's file.
    const auto zip = std::filesystem::temp_directory_path() /
                     ("kestrevane-game-" + std::to_string(::getpid()) + "-" + id + ".zip");
    std::filesystem::remove(zip);
    if (!writeZipArchive(zip.string(), entries)) return false;
    std::string archive;
    {
        std::ifstream in(zip, std::ios::binary);
        archive.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The routes serve the bytes in memory, so the file can go already.
    std::filesystem::remove(zip);
    nlohmann::json items = nlohmann::json::array();
    // Item digests cover the contents before compression, while archiveSha1 below covers the ZIP's
    // own bytes.
    for (const auto& entry : entries) items.push_back({{"item", entry.name}, {"sha1", sha1(dataFromString(entry.contents))}});
    // Used for both downloadUrl and the GET route, which must agree: id "7" gives
    // "/files/game_7_v1.zip". The page's own url is under .invalid, a reserved name that never
    // resolves.
    const std::string archivePath = "/files/game_" + id + "_v1.zip";
    api.route("POST", "/v2/game/" + id + "/launch",
              BackendAnswer::json({
                  {"splashScreen", nlohmann::json::object()},
                  {"splashLottieScreen", {{"size", 0}, {"sha1", ""}, {"durationMinimalMs", 0}}},
                  {"screenOptions", {{"fullScreen", false}, {"orientation", "portrait"}}},
                  {"resources", nlohmann::json::array()},
                  {"archiveItems", items},
                  {"url", "https://cdn.invalid/page"},
                  {"downloadUrl", api.url(archivePath).absoluteString()},
                  {"initCode", "window.start(\"{{%sdkConfig}}\");"},
                  {"archiveSize", archive.size()},
                  {"archiveSha1", sha1(dataFromString(archive))},
                  {"canTryReloadCount", 2},
                  {"loggerLevel", 0},
              }));
    api.route("GET", archivePath, BackendAnswer::bytes(archive));
    return true;
}

} // namespace kestrevane::testing
