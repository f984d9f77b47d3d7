/*
 * Keeps a game's launch details and derives its folder names from the archive address. name() and
 * version() both split the file name through gameArchiveNameParts and check the piece they take,
 * falling back to an MD5 text when it cannot name a folder. Nothing is cached: both read zipURL
 * afresh, so replacing the address through applyLaunchAnswer can change the folder the game maps
 * to.
 */
#include "KestrevaneSDK/models/Game.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/models/SingleGame.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"

namespace kestrevane {

namespace {

// The archive's file name without its last extension, split at every "_"; nothing when the
// archive address is no URL.
std::optional<std::vector<std::string>> gameArchiveNameParts(const std::string& zipURL) {
    const auto url = platform::URL::make(zipURL);
    if (!url) return std::nullopt;
    // Just the last extension goes, so the dots of a version survive: "game_v1.2.3.zip" gives
    // "game_v1.2.3", split into "game" and "v1.2.3".
    const std::string stem = url->deletingPathExtension().lastPathComponent();
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The tail is pushed before the loop ends, so the list has at least one entry, which name()
    // relies on when it takes front(). Neighbouring underscores give an empty part: "a__b" becomes
    // "a", "", "b".
    for (;;) {
        const auto underscore = stem.find('_', start);
        parts.push_back(stem.substr(start, underscore == std::string::npos ? std::string::npos : underscore - start));
        if (underscore == std::string::npos) break;
        start = underscore + 1;
    }
    return parts;
}

// One safe path component short enough to have the library's suffixes added.
bool isGameFolderName(const std::string& text) {
    return isSafePathComponent(text) && text.size() <= Game::maxFolderNameBytes;
}

bool endsWithZipExtension(const std::string& text) {
    constexpr std::string_view suffix = ".zip";
    // The length test comes first because the subtraction would wrap around for a text shorter
    // than the suffix. The comparison is case-sensitive.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void logReplacedGameFolderName(const std::string& what, const std::string& text, const std::string& replacement,
                               const char* function, int line) {
    logWarning(KSVLogLevel::reader,
               "The game archive " + what + " \"" + text + "\" cannot name a folder; \"" + replacement +
                   "\" is used instead",
               function, line);
}

} // namespace

Game::Game(std::string gameID) : id(std::move(gameID)) {}

Game::Game(const PreloadGame& preloadGame) : id(std::to_string(preloadGame.id)) {
    splashScreen = preloadGame.splashScreen;
    lottieAnimation = preloadGame.lottieAnimation;
    resources = preloadGame.resources;
    archiveResources = preloadGame.archiveResources;
    zipURL = preloadGame.downloadURL;
    zipSize = preloadGame.size;
    zipSHA = preloadGame.sha1;
}

std::string Game::name() const {
    const auto parts = gameArchiveNameParts(zipURL);
    if (!parts) return MD5(zipURL);
    const std::string& name = parts->front();
    // The name sits directly in the library's own folder, hence the two extra tests that version()
    // does without. "game.zip_v1.zip" yields the name "game.zip", which is refused for its ending.
    if (isGameFolderName(name) && !isLibraryFolderName(name) && !endsWithZipExtension(name)) return name;
    // Hashing the whole address, not the refused part, keeps archives with different addresses
    // from sharing a folder merely because their names were refused.
    std::string replacement = MD5(zipURL);
    logReplacedGameFolderName("name", name, replacement, "name", __LINE__);
    return replacement;
}

std::string Game::version() const {
    const auto parts = gameArchiveNameParts(zipURL);
    if (!parts) return "v1";
    if (parts->size() < 2) {
        logError(KSVLogLevel::reader,
                 "Incorrect version of the game archive file. It is necessary that the name of the archive should "
                 "have the form name_version.zip. For example: game_v1.2.3.zip",
                 "version", 59);
        return "v1";
    }
    // Later parts are ignored: "game_v1_beta.zip" has version "v1".
    const std::string& version = (*parts)[1];
    if (isGameFolderName(version)) return version;
    std::string replacement = MD5(version);
    logReplacedGameFolderName("version", version, replacement, "version", __LINE__);
    return replacement;
}

void Game::applyLaunchAnswer(const SingleGame& answer) {
    // Every field is overwritten, not merged with what a preload answer gave. The id and the story
    // context stay as they are.
    zipURL = answer.downloadURL;
    zipSize = answer.size;
    zipSHA = answer.sha1;
    splashScreen = answer.splashScreen;
    lottieAnimation = answer.lottieAnimation;
    resources = answer.resources;
    archiveResources = answer.archiveResources;
    fullScreen = answer.screenOptions.fullScreen;
}

void Game::sendInstanceUserData(const OrderedJSON& data) const {
    auto& entry = Kestrevane::shared();
    // Both settings are read at each call and before the sender is looked up, so a change applies
    // from the next call.
    if (entry.isStatisticDisabled()) return;
    if (entry.isAnonymous.load()) return;
    AreaService<GameInstanceDataSender>::get()->send(data, id);
}

} // namespace kestrevane
