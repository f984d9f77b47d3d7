/*
 * Turns the launch answer and the preload answer into models. Text is parsed first, then each
 * object is decoded key by key into a local value that is returned only when complete. The first
 * key that fails throws and ends the whole decoding.
 */
#include "KestrevaneSDK/models/SingleGame.h"

#include "KestrevaneSDK/models/JSONDecoding.h"

namespace kestrevane {

SingleGame SingleGame::decode(const JSON& value) {
    requireObject(value, "launch answer");
    SingleGame game;
    game.splashScreen = decodeRequired<GameResource>(value, "splashScreen");
    game.lottieAnimation = decodeRequired<LottieAnimation>(value, "splashLottieScreen");
    game.screenOptions = decodeRequired<GmaeScreenOptions>(value, "screenOptions");
    game.resources = decodeRequired<std::vector<GameResource>>(value, "resources");
    game.archiveResources = decodeRequired<std::vector<GameArchiveResource>>(value, "archiveItems");
    game.url = decodeRequired<std::string>(value, "url");
    game.downloadURL = decodeRequired<std::string>(value, "downloadUrl");
    // These three are read without a default, so an absent or null key stays nullopt and can be
    // told apart from an empty text or a size of 0.
    game.initCode = decodeIfPresent<std::string>(value, "initCode");
    game.size = decodeIfPresent<std::int64_t>(value, "archiveSize");
    game.sha1 = decodeIfPresent<std::string>(value, "archiveSha1");
    // Required although the member starts at 0, so a 0 in a decoded game was really sent.
    game.reloadCount = decodeRequired<std::int64_t>(value, "canTryReloadCount");
    game.loggerLevel = decodeRequired<std::int64_t>(value, "loggerLevel");
    return game;
}

SingleGame SingleGame::decodeAnswer(std::string_view text) { return decode(parseJSON(text)); }

// Reads fewer keys than a launch answer: screenOptions, initCode, canTryReloadCount and
// loggerLevel are not looked at, so an entry without them still decodes.
PreloadGame PreloadGame::decode(const JSON& value) {
    requireObject(value, "preload entry");
    PreloadGame game;
    game.id = decodeRequired<std::int64_t>(value, "id");
    game.splashScreen = decodeRequired<GameResource>(value, "splashScreen");
    game.lottieAnimation = decodeRequired<LottieAnimation>(value, "splashLottieScreen");
    game.resources = decodeRequired<std::vector<GameResource>>(value, "resources");
    game.archiveResources = decodeRequired<std::vector<GameArchiveResource>>(value, "archiveItems");
    game.url = decodeRequired<std::string>(value, "url");
    game.downloadURL = decodeRequired<std::string>(value, "downloadUrl");
    game.size = decodeIfPresent<std::int64_t>(value, "archiveSize");
    game.sha1 = decodeIfPresent<std::string>(value, "archiveSha1");
    return game;
}

std::vector<PreloadGame> PreloadGame::decodeList(std::string_view text) {
    // The entries are decoded as one vector, so an exception from one of them leaves the caller
    // with no list.
    return decodeValue<std::vector<PreloadGame>>(parseJSON(text));
}

} // namespace kestrevane
