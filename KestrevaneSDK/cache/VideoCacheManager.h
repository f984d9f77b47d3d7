#pragma once
// Cover videos of story-list cells as local files: the network client fetches the video into
// the least-recently-used cache (or finds the copy already there), and the answer comes back on
// the main queue with the index the caller chose, so that a cell reused meanwhile for another
// item can tell an answer that is no longer its own.
//
// Every completion runs exactly once, on the main queue, on a later turn than the call that
// asked for it. An address that does not parse as an http or https URL is answered with
// nothing, without a request; a failed download too.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/URL.h"

namespace kestrevane {

class VideoCacheManager {
public:
    /// The local file's URL (nothing on failure) and the caller's index.
    using Completion = std::function<void(std::optional<platform::URL>, std::int64_t index)>;

    static VideoCacheManager& shared();

    /// Asks for the video at `urlString`; returns at once. Main queue.
    void getVideo(const std::string& urlString, std::int64_t index, Completion completion);

    /// Hands the outcome of a download to `complete` on the main queue: the file URL of `path`,
    /// or nothing when `failed`; `index` is passed back unchanged. Any thread.
    static void deliverFileURLOnMain(const std::string& path, bool failed, std::int64_t index, Completion complete);

private:
    VideoCacheManager() = default;
    static void completeWithFileURL(const std::string& path, std::int64_t index, Completion complete);
    static void completeWithNilURL(std::int64_t index, Completion complete);
};

} // namespace kestrevane
