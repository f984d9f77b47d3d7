#pragma once
// The byte-range media cache: partial local copies of streamed media (resources whose purpose
// is "vod"). Each media has one range file, named by the resource's `fileName`, into which
// fetched byte ranges are written at their own offsets (a gap before a range written past the
// end of the file is filled with zeros); an index records per file the remote address, the
// content type and the closed ranges present.
//
// A read (`loadData`) asks for the closed range [startRange, endRange] of one resource. When
// one recorded range covers it and the range file exists, the bytes come from the file;
// otherwise they are fetched with a GET carrying "Range: bytes=<start>-<end>" and the library's
// download headers (15 s time-out; never the key, session or user), handed over, then written
// into the file and recorded. A resource whose `url` holds "vod-asset://" is fetched from the
// address its index entry recorded, and takes that entry's content type when it has none.
//
// Outcomes (the completion runs exactly once):
//   from the file                     success, isCache true, completeLength    main queue
//                                       when the index recorded it
//   206 whose "Content-Range" states   success, isCache false, completeLength   URL session's queue
//     exactly the requested range       when the answer states it
//     and the body's length, or the
//     part of it up to the media's
//     last byte (a range that runs
//     past the end of the media)
//   no http(s) address to fetch from   resource "Valid URL not found"          `fileWRQueue` or `queue`
//   range file cannot be opened        file "Failed to open file at path <p>"  `fileWRQueue`
//   recorded range outside the file    file "Invalide range - [s...e], by      `fileWRQueue`
//                                        file size - <n>"
//   transport error                   data "Response data is invalidate:      URL session's queue
//                                        Error -> <description>"
//   another status, an empty body,    data "Response data is invalidate: …"    URL session's queue
//     no or a wrong "Content-Range"
//   endRange below startRange         data "Invalide range - [s...e]"          calling thread
//   a file name that is not one safe  file "Invalid file name"                 calling thread
//     component, or an index's name
//   the library was not started       storage                                  calling thread
// A file read that returns fewer bytes than asked is fetched instead. A 206 whose
// "Content-Range" agrees with its body is written and recorded as the range it states, even
// when that is not the range asked for (the read then fails with data).
//
// Index: "ffCache.plist" in the folder "<cachePath>/FFCache", an XML property list (an array
// of dictionaries "key", "baseURL", "contentType" and "ranges", an array of [first, last]
// integer pairs, and "length", the media's whole length, once an answer stated it; an entry
// without it is read as well), saved atomically after every recorded range. Before each read it is read
// again when the file changed since it was last read or written. A missing or damaged index
// empties the cache: the folder is deleted with all range files and an empty index written
// (a damaged one is logged "Read file - …" first). Entries whose key is not a safe file name
// are dropped when the index is read. No size limit, no eviction.
//
// Threads: any thread may call. The serial queue "com.kestrevane.ffcache" owns the index (its
// reading, changes and saves); the serial queue "com.kestrevane.fileWRQueue" runs every read
// and write of range files. A read starts on `fileWRQueue`: while the index file is as the
// index's queue last read or wrote it, that queue's latest copy of the index answers there;
// otherwise the index's queue reads the file again first. Nothing blocks the calling thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/cache/CacheDataResult.h"
#include "KestrevaneSDK/cache/FFCacheObject.h"
#include "KestrevaneSDK/models/Resource.h"

namespace kestrevane {

class FFCacheManager {
public:
    using Completion = std::function<void(FFCacheResult)>;

    /// Gives the cache its root folder ("<caches>/Kestrevane"). The shared instance takes the
    /// path when it is made; an instance made before any setup takes the first path given.
    /// Later calls change nothing for an instance that has one.
    static void setup(const std::string& cachePath);
    /// The process-wide cache, made on first use. Without a setup path it answers every read
    /// with `storage` until it gets one.
    static FFCacheManager& shared();

    /// A cache rooted at `cachePath` (nothing: no folder, every read fails with `storage`).
    /// Making it queues the first reading of the index (creating folders and index).
    explicit FFCacheManager(std::optional<std::string> cachePath);
    ~FFCacheManager();
    FFCacheManager(const FFCacheManager&) = delete;
    FFCacheManager& operator=(const FFCacheManager&) = delete;

    /// Reads the resource's range (see above).
    void loadData(const Resource& resource, Completion completion);
    /// Reads a piece of the resource from `startRange` on, at most to `endRange`, as a player
    /// streams it: the bytes the recorded range that holds `startRange` has (from the file),
    /// or, when none holds it, the bytes up to the next recorded range, fetched and recorded as
    /// `loadData` fetches; never past the media's recorded length. The result's bytes start at
    /// `startRange`; none when the media ends before it (a start at or past the recorded length,
    /// or one the server cannot satisfy). Outcomes and threads as for `loadData`.
    void loadPiece(const Resource& resource, Completion completion);
    /// Reads the resources from `index` on, one after another in list order, each once the
    /// previous one has finished, ignoring their results; then calls `completion` once (at
    /// once, on the calling thread, when there is nothing to read; otherwise on a thread that
    /// finished a read). Reads refused before they start follow one another in a loop: a list
    /// of any length runs in constant stack.
    void loadResources(std::vector<std::shared_ptr<Resource>> resources, std::int64_t index,
                       std::function<void()> completion);

    /// The root folder, or nothing.
    std::optional<std::string> cachePath() const;
    /// A copy of the index in memory, after the work queued on `queue` before this call.
    std::vector<FFCacheObject> stack() const;

private:
    friend struct FFCacheManagerTestAccess;
    /// Makes a new shared instance rooted at `cachePath` (the old one lives on for work still
    /// holding it).
    static void resetShared(std::optional<std::string> cachePath);

    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace kestrevane
