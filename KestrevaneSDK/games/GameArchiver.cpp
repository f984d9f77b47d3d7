/*
 * Turns a downloaded game archive, given as a file or as bytes, into the game's version folder and
 * reports the outcome through a callback. Both entry points first compare the archive with the
 * size and digest the game states, put it at the archive path and then share one unpacking
 * routine. That routine ends through a single closing step, which detaches the callbacks and
 * clears up after a failure. Everything runs on the calling thread, so it blocks for as long as
 * the unpacking takes.
 */
#include "KestrevaneSDK/games/GameArchiver.h"

#include <algorithm>

#include "KestrevaneSDK/games/GameFileCheck.h"
#include "KestrevaneSDK/games/GameFileDigests.h"
#include "KestrevaneSDK/games/GameFileManager.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"

namespace kestrevane {

namespace {

platform::FileManager& archiverFiles() { return platform::FileManager::defaultManager(); }

// Step 1: the archive's length and digest, when the game states both.
bool archiveMatchesGame(const Game& game, const std::string& archive) {
    // With only one of the two values stated nothing is compared, and the archive counts as
    // matching.
    if (!game.zipSize || !game.zipSHA) return true;
    auto attributes = archiverFiles().attributesOfItem(archive);
    if (attributes.isFailure()) return false;
    // The sign is tested before the cast, since -1 would turn into the largest 64-bit value. A
    // wrong length also ends the check before the whole file has to be hashed.
    if (*game.zipSize < 0 || attributes.value().size != static_cast<std::uint64_t>(*game.zipSize)) return false;
    auto digest = sha1OfFile(archive);
    return digest && *digest == *game.zipSHA;
}

} // namespace

std::uint64_t GameArchiver::maxUnpackedBytes(std::uint64_t archiveBytes) {
    return NSFileManager::maxUnpackedBytes(archiveBytes);
}

void GameArchiver::unzip(const Game& game, const std::string& downloadedArchive,
                         const std::function<void(double)>& progress, const std::function<void(bool)>& complete) {
    const std::string archive = GameFileManager::archivePath(game.name());
    if (!archiveMatchesGame(game, downloadedArchive)) {
        archiverFiles().removeItem(downloadedArchive);
        if (complete) complete(false);
        return;
    }
    // When the download already lies at the archive path, removing the old archive would delete
    // the download itself, so both steps are skipped.
    if (downloadedArchive != archive) {
        archiverFiles().removeItem(archive);
        if (!archiverFiles().moveItem(downloadedArchive, archive)) {
            archiverFiles().removeItem(downloadedArchive);
            if (complete) complete(false);
            return;
        }
    }
    unpack(game, progress, complete);
}

void GameArchiver::unzip(const Game& game, const Data& data, const std::function<void(double)>& progress,
                         const std::function<void(bool)>& complete) {
    if (game.zipSize && game.zipSHA &&
        (static_cast<std::int64_t>(data.size()) != *game.zipSize || sha1(data) != *game.zipSHA)) {
        if (complete) complete(false);
        return;
    }
    NSFileManager::createCatcheIfNeeded();
    const std::string archive = GameFileManager::archivePath(game.name());
    if (!archiverFiles().writeData(data, archive)) {
        if (complete) complete(false);
        return;
    }
    unpack(game, progress, complete);
}

void GameArchiver::unpack(const Game& game, const std::function<void(double)>& progress,
                          const std::function<void(bool)>& complete) {
    const std::string name = game.name();
    const std::string nameFolder = GameFileManager::nameFolderPath(name);
    const std::string archive = GameFileManager::archivePath(name);
    const std::string destination = GameFileManager::gameFolderPath(name, game.version());
    auto& files = archiverFiles();

    auto unpacking = platform::Progress::create();
    unzipProgresses.push_back(unpacking);
    // The observer refers to the caller's progress function, which need not outlive this call,
    // while the progress object stays in unzipProgresses. It therefore has to be removed before
    // returning.
    const auto observer = unpacking->addFractionObserver([&progress](double fraction) {
        if (progress) progress(fraction);
    });
    unpacking->setCancellationHandler([destination] { platform::FileManager::defaultManager().removeItem(destination); });

    // Every return below goes through here once. The cancellation handler is dropped first,
    // because cancelling the kept progress object later would otherwise delete a finished game
    // folder. Clearing up comes before complete, so the caller never sees leftovers of a failure.
    auto finish = [&](bool ok) {
        unpacking->setCancellationHandler(nullptr);
        unpacking->removeFractionObserver(observer);
        if (!ok) {
            files.removeItem(nameFolder);
            files.removeItem(archive);
        }
        if (complete) complete(ok);
    };

    // Read before unpacking, as the limit on the unpacked size follows from the length of the
    // stored archive.
    const auto archiveBytes = files.attributesOfItem(archive);
    if (archiveBytes.isFailure() || !files.createDirectory(destination, true)) return finish(false);
    if (!NSFileManager().adoptUnzipItem(archive, destination, unpacking, nullptr,
                                        maxUnpackedBytes(archiveBytes.value().size))) {
        return finish(false);
    }
    if (!files.removeItem(archive)) return finish(false);

    if (game.archiveResources) {
        // One item without a path inside the folder, or with another digest, fails the whole game.
        // An empty list passes.
        for (const auto& item : *game.archiveResources) {
            auto path = GameFileManager::archiveItemPath(destination, item.item);
            if (!path || !GameFileDigests::shared().matches(*path, item.sha1)) return finish(false);
        }
    }
    // The folder now holds the archive whose size and SHA-1 were checked in step 1: noted,
    // so that a later start can tell it is still that archive's.
    GameFileCheck::recordArchive(game);
    finish(true);
}

} // namespace kestrevane
