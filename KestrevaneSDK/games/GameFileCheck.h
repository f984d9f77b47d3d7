#pragma once
// What the files of a game on disk prove against the digests its launch answer lists: the
// archive's size and SHA-1, the SHA-1 of each archive item, and the SHA-1 of each resource
// file that has a key.
//
// An archive's digest cannot be checked once the archive is unpacked and gone. So an unpacking
// whose archive passed its stated size and SHA-1 leaves a record in the game folder
// (`recordFileName`): that size and SHA-1, and the SHA-1 of every file the archive unpacked
// to (an archive entry of that name at the top of the folder is replaced by it). The folder is
// taken to hold that archive for as long as every file the record names keeps its digest.
//
// - `recordArchive(game)`: writes the record for the game folder of `game`, after an unpacking
//   whose archive matched `game.zipSize` and `game.zipSHA`. False when the folder holds
//   anything but files and folders, or the record cannot be written (the folder then has no
//   record at all).
// - `check(game)`:
//   - `mismatch`: a listed archive item, a resource with a key and a SHA-1, or a file the
//     archive record names is missing or has another digest;
//   - `archiveUnknown`: otherwise, when the game states its archive's size and SHA-1 and its
//     folder holds no record of that archive (never written, another archive, unreadable);
//   - `passed`: every digest the game lists holds.
// - `listsCodeDigest(game)`: whether a digest covers the game's code: the archive's size and
//   SHA-1 together, or at least one archive item. Resource digests alone do not.
//
// Digests are read through GameFileDigests (one status read per file once remembered). Any
// thread; no state of its own.
#include <cstddef>
#include <string>

#include "KestrevaneSDK/models/Game.h"

namespace kestrevane {

class GameFileCheck {
public:
    GameFileCheck() = delete;

    enum class Verdict { passed, archiveUnknown, mismatch };

    /// The record's file name, directly in the game folder.
    static constexpr const char* recordFileName = ".archive-digests";
    /// The largest record read back, in bytes.
    static constexpr std::size_t maxRecordBytes = std::size_t{32} << 20;

    static bool recordArchive(const Game& game);
    static Verdict check(const Game& game);
    static bool listsCodeDigest(const Game& game);
};

} // namespace kestrevane
