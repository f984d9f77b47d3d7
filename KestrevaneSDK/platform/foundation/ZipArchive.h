#pragma once
// The ZIP archive reader: unpacks a whole archive into a folder.
//
// Contract:
// - Runs on the calling thread and returns when done; false with `error` filled on failure.
// - Every entry's CRC-32 is verified against its unpacked bytes (crcMismatch otherwise); an
//   unreadable, truncated or damaged archive fails with corruptArchive. Nothing crashes on
//   hostile input.
// - Before anything is written, every entry is checked: a name that is absolute, contains a
//   ".." component or is empty, and an entry that is a symbolic link or another special file,
//   fails the whole call with unsafeEntry and nothing is written. Files are only ever created
//   inside `destinationPath`: existing links inside it are not followed either.
// - Entries are written in archive order, files with mode 0644 and folders with 0755; missing
//   parent folders are created. A file that already exists (also a second entry with the same
//   name) fails with alreadyExists. After a failure the entries written before it stay; the
//   partly written file of the failing entry is removed.
// - `progress` (optional): its total is set to the sum of the entries' sizes plus one unit per
//   entry, it advances as bytes are written and reaches fractionCompleted 1.0 on success.
//   Cancelling it stops the work at the next block with error code cancelled.
// - `maxUnpackedBytes` (optional): when the entries' recorded sizes add up to more, the call
//   fails with tooLarge before anything is written (an entry that unpacks to more than its
//   recorded size fails as damaged, so the recorded sizes bound what is written).
// - The destination folder must exist.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/FileError.h"
#include "KestrevaneSDK/platform/foundation/Progress.h"

namespace kestrevane::platform {

class ZipArchive {
public:
    static bool unzipItem(const std::string& archivePath, const std::string& destinationPath,
                          const std::shared_ptr<Progress>& progress, FileError* error = nullptr,
                          std::optional<std::uint64_t> maxUnpackedBytes = std::nullopt);
};

} // namespace kestrevane::platform
