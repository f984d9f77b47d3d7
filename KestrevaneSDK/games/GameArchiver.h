#pragma once
// One unpacking of a game archive into its game folder, with its checks.
//
// `unzip` runs on the calling thread and calls `complete` exactly once, on that thread, before
// it returns:
// 1. When the game states both the archive's size and SHA-1, an archive of another length or
//    digest fails at once (nothing is written).
// 2. The archive is placed at "<caches>/Kestrevane/<name>.zip" and unpacked into the game
//    folder "<caches>/Kestrevane/<name>/<version>" (folders created as needed), every entry's
//    CRC-32 checked. Entries that would land outside the folder, links, duplicate names, and
//    archives that would unpack to more than `maxUnpackedBytes(archive length)` are refused
//    before anything is written. `progress` receives the unpacking's fraction on the calling
//    thread, from inside the call.
// 3. The archive file is removed, then every listed archive item must exist inside the game
//    folder with its SHA-1 (an item path that would leave the folder fails the check). When
//    step 1 checked the archive, the folder gets the record of GameFileCheck.h.
// Any failure after step 1 removes the whole name folder (every version of the game) and the
// archive file, and answers false; success answers true with the game folder complete.
//
// The archiver logs nothing. `unzipProgresses` holds the progress object of each unpacking:
// cancelling it stops the unpacking, which then fails as above.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/models/Game.h"
#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/Progress.h"

namespace kestrevane {

class GameArchiver {
public:
    std::vector<std::shared_ptr<platform::Progress>> unzipProgresses;

    /// Unpacks the archive in the file `downloadedArchive`, which this call takes over: it is
    /// moved to the archive path, and it is gone afterwards whatever the outcome.
    void unzip(const Game& game, const std::string& downloadedArchive, const std::function<void(double)>& progress,
               const std::function<void(bool)>& complete);
    /// The same for archive bytes held in memory.
    void unzip(const Game& game, const Data& data, const std::function<void(double)>& progress,
               const std::function<void(bool)>& complete);

    /// The most an archive of `archiveBytes` may unpack to: `NSFileManager::maxUnpackedBytes`
    /// (100 times its length plus 64 MiB, at most 4 GiB).
    static std::uint64_t maxUnpackedBytes(std::uint64_t archiveBytes);

private:
    void unpack(const Game& game, const std::function<void(double)>& progress,
                const std::function<void(bool)>& complete);
};

} // namespace kestrevane
