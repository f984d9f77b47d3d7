#pragma once
// Where a game lives on disk, and the clean-ups of a game's files.
//
//   <caches>/Kestrevane/<name>.zip                        the archive while it is unpacked
//   <caches>/Kestrevane/<name>/                           the name folder: one folder per version
//   <caches>/Kestrevane/<name>/<version>/                 the game folder, "index.html" at its top
//   <caches>/Kestrevane/<name>/<version>/resources_<id>/  the game's resource files
//
// `name` and `version` are `Game::name()` and `Game::version()`, always one safe path
// component each; a game id that is not one safe component once prefixed, or makes it longer
// than `Game::maxFolderNameBytes`, names its resource folder by its MD5 text. Names that come
// from the backend (resource keys, archive items) are turned into paths only through
// `resourceFilePath` and `archiveItemPath`, which answer nothing for a name that would leave
// its folder.
//
// Every member is static, keeps no state and may run on any thread; computing a path creates
// nothing.
#include <functional>
#include <optional>
#include <string>

#include "KestrevaneSDK/models/Game.h"

namespace kestrevane {

class GameFileManager {
public:
    GameFileManager() = delete;

    static std::string gameFolderPath(const std::string& name, const std::string& version);
    static std::string archivePath(const std::string& name);
    static std::string nameFolderPath(const std::string& name);
    /// The game folder of `game`.
    static std::string gameFolderPath(const Game& game);
    /// The resource folder of `game`: its game folder plus "resources_<id>".
    static std::string resourcesFolderPath(const Game& game);
    /// The file of resource `key` in the resource folder; nothing when `key` is not one safe
    /// path component or is longer than `Game::maxFolderNameBytes`.
    static std::optional<std::string> resourceFilePath(const Game& game, const std::string& key);
    /// `item` (a relative path, "css/a.css") inside `gameFolder`; nothing for an absolute path,
    /// an empty one, a ".." component, a backslash or NUL.
    static std::optional<std::string> archiveItemPath(const std::string& gameFolder, const std::string& item);

    /// The path of the game's "index.html" when its game folder holds one. Otherwise the name
    /// folder (every version of the game) is removed and nothing is answered.
    static std::optional<std::string> indexFilePath(const Game& game);
    /// Removes the game's name folder; `complete(true)` when it was removed, `complete(false)`
    /// when it could not be (also when there was none). Called on the calling thread.
    static void removeGame(const Game& game, const std::function<void(bool)>& complete);
};

} // namespace kestrevane
