#pragma once
// One game instance: what the host or an opener knows of it (its id and the story it was
// opened from), completed from the launch answer (archive, splash, resources, archive items),
// and the names of its folder on disk.
//
// Held by std::shared_ptr and shared by the opener, the game reader, the manager's task and
// the loaders (which hold it weakly). It takes no lock: the opener writes it before the reader
// exists and the reader writes the launch details before it asks for the game's files; the
// manager and the loaders only read it afterwards.
//
// Folder names: `name()` and `version()` come from the archive's file name, which has the
// form "<name>_<version>.zip". Both are always one safe path component that names no folder
// of the library, so that the game folder "<caches>/Kestrevane/<name>/<version>" and its
// clean-ups stay inside the game's own folder whatever the backend sends.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/StoryType.h"
#include "KestrevaneSDK/models/GameResource.h"
#include "KestrevaneSDK/models/JSONTypes.h"

namespace kestrevane {

class FeedStories;
struct PreloadGame;
struct SingleGame;

class Game {
public:
    /// A game known by its instance id only (the host's way of making one).
    explicit Game(std::string id);
    /// A game announced by the preload answer: id (decimal text), archive, splash, animation,
    /// resources and archive items; everything else as `Game(id)` gives it.
    explicit Game(const PreloadGame& preloadGame);

    std::string id;
    bool fullScreen = false;
    /// The start code with the page configuration, built by the reader.
    std::string config;
    std::optional<GameResource> splashScreen;
    std::optional<LottieAnimation> lottieAnimation;
    /// The archive's address ("downloadUrl"); source of `name()` and `version()`.
    std::string zipURL;
    std::optional<std::int64_t> zipSize;
    std::optional<std::string> zipSHA;
    std::optional<std::vector<GameResource>> resources;
    std::optional<std::vector<GameArchiveResource>> archiveResources;

    // The story context, set by an opener inside the library before the reader exists.
    std::optional<std::string> storyID;
    std::optional<std::int64_t> slideIndex;
    std::shared_ptr<const FeedStories> feedStories;
    std::optional<std::string> storyTitle;
    std::vector<std::string> storyTags;
    std::optional<StoryType> storyType;
    std::optional<std::int64_t> cardsCount;

    /// The most bytes a name or version may have as it stands: the files made beside a game
    /// folder add to its name (".zip", a transfer's suffix) and must stay within the file
    /// system's 255 bytes per name.
    static constexpr std::size_t maxFolderNameBytes = 200;

    /// The archive name: the part of the archive's file name (last extension removed) before
    /// the first "_", or the whole file name when it has none. When `zipURL` is no URL, or
    /// that part is not one safe path component, is longer than `maxFolderNameBytes` or is
    /// reserved (a folder of the library, or a name ending in ".zip"), the MD5 text of
    /// `zipURL`; the replacement is logged. Computed at each read.
    std::string name() const;
    /// The archive version: the part between the first and second "_" of the file name; "v1"
    /// when there is none (logged at level `reader`, at each read) or `zipURL` is no URL (not
    /// logged). A part that is not one safe path component or is longer than
    /// `maxFolderNameBytes` is replaced by its MD5 text, logged.
    std::string version() const;

    /// Copies the launch answer's archive, splash, animation, resources, archive items and
    /// full-screen flag into this game (the reader builds `config` itself).
    void applyLaunchAnswer(const SingleGame& answer);

    /// Sends the game's instance data (a JSON object) to the backend, unless statistics are
    /// disabled or the user is anonymous. Nothing is awaited or reported.
    void sendInstanceUserData(const OrderedJSON& data) const;
};

/// What `Game::sendInstanceUserData` hands the data to; the games area registers it.
/// Not registered: the data is not sent (said once).
class GameInstanceDataSender {
public:
    virtual ~GameInstanceDataSender() = default;
    /// Sends `data` as the instance data of game `gameID`. Any thread.
    virtual void send(const OrderedJSON& data, const std::string& gameID) = 0;

    static std::shared_ptr<GameInstanceDataSender> fallback();
};

} // namespace kestrevane
