/*
 * Builds the paths of a game's files under the SDK cache folder and deletes them by removing the
 * whole name folder. The folder builders nest (name, then version, then resources), so changing
 * one moves everything beneath it. Resource keys and archive items are checked as path components
 * first and give no path when they fail. Asking for the index file is more than a lookup: a miss
 * deletes the game's files.
 */
#include "KestrevaneSDK/games/GameFileManager.h"

#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"

namespace kestrevane {

std::string GameFileManager::gameFolderPath(const std::string& name, const std::string& version) {
    return appendingPathComponent(nameFolderPath(name), version);
}

std::string GameFileManager::archivePath(const std::string& name) {
    // The version is not part of this name, so two versions of one game share a single archive
    // path.
    return appendingPathComponent(NSFileManager::sdkCachePath(), name + ".zip");
}

std::string GameFileManager::nameFolderPath(const std::string& name) {
    return appendingPathComponent(NSFileManager::sdkCachePath(), name);
}

std::string GameFileManager::gameFolderPath(const Game& game) { return gameFolderPath(game.name(), game.version()); }

std::string GameFileManager::resourcesFolderPath(const Game& game) {
    std::string folder = "resources_" + game.id;
    // The digest has a fixed length, so the fallback name does not grow with the id, and the same
    // id leads to the same folder each time.
    if (!isSafePathComponent(folder) || folder.size() > Game::maxFolderNameBytes) folder = "resources_" + MD5(game.id);
    return appendingPathComponent(gameFolderPath(game), folder);
}

std::optional<std::string> GameFileManager::resourceFilePath(const Game& game, const std::string& key) {
    // A fetched file is written beside its place first, under a longer name.
    if (!isSafePathComponent(key) || key.size() > Game::maxFolderNameBytes) return std::nullopt;
    return appendingPathComponent(resourcesFolderPath(game), key);
}

std::optional<std::string> GameFileManager::archiveItemPath(const std::string& gameFolder, const std::string& item) {
    if (item.empty() || item.front() == '/') return std::nullopt;
    std::string path = gameFolder;
    std::size_t start = 0;
    bool named = false;
    // Empty and "." components are skipped: "css//./a.css" becomes css, then a.css, below the game
    // folder. The bound is <= so that a trailing slash, as in "css/", gives one last empty
    // component and ends normally.
    while (start <= item.size()) {
        const auto slash = item.find('/', start);
        const std::string component = item.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!component.empty() && component != ".") {
            if (!isSafePathComponent(component)) return std::nullopt;
            path = appendingPathComponent(path, component);
            named = true;
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // An item such as "./" passes every check yet names nothing; without this test the game folder
    // itself would be returned.
    if (!named) return std::nullopt;
    return path;
}

std::optional<std::string> GameFileManager::indexFilePath(const Game& game) {
    const std::string name = game.name();
    const std::string index = appendingPathComponent(gameFolderPath(name, game.version()), "index.html");
    auto& files = platform::FileManager::defaultManager();
    bool isDirectory = false;
    // A directory called "index.html" counts as a miss too, and so leads to the removal below.
    if (files.fileExists(index, &isDirectory) && !isDirectory) return index;
    files.removeItem(nameFolderPath(name));
    return std::nullopt;
}

void GameFileManager::removeGame(const Game& game, const std::function<void(bool)>& complete) {
    const bool removed = platform::FileManager::defaultManager().removeItem(nameFolderPath(game.name()));
    if (complete) complete(removed);
}

} // namespace kestrevane
