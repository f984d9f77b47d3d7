#pragma once
// What a share request of a story page offers: the share button's link ({"url": …}) or a
// slide's configuration ({"config": {"text", "files": [{"type", "file" (Base64)}], "url"}}).
//
// Files from a page are taken only when their type names an image, at most
// `kReaderShareMaxFiles` of them and `kReaderShareMaxBytes` decoded in all, each a valid
// image; any other file is skipped.
#include <any>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "KestrevaneSDK/platform/media/Image.h"

namespace kestrevane {

inline constexpr std::size_t kReaderShareMaxFiles = 10;
inline constexpr std::size_t kReaderShareMaxBytes = std::size_t{20} << 20;

struct ReaderShareContent {
    /// What the share sheet gets: the link alone when there is one, else the text and images.
    std::vector<std::any> items;
    std::optional<std::string> text;
    std::vector<platform::Image::Pointer> images;
    std::optional<std::string> link;
};

/// The content of a share request; nullopt when it offers nothing usable.
std::optional<ReaderShareContent> readerShareContent(const nlohmann::json& request, bool fromSlide);

/// The longest Base64 text of a request's files, in all, read on the main thread; a longer one
/// (a picture of hundreds of kilobytes or more: its decoding and check take milliseconds) is
/// read on a background queue.
inline constexpr std::size_t kReaderShareReadHereLength = 256 * 1024;
/// The content of a share request for a reader's share road, as `readerShareContent` makes it:
/// `done` gets it before this returns, or, for a request whose files' Base64 text is longer than
/// `kReaderShareReadHereLength`, on a later turn of the main queue after a background queue read
/// it. Main thread.
using ReaderShareReady = std::function<void(std::optional<ReaderShareContent>)>;
void readerShareContent(const nlohmann::json& request, bool fromSlide, ReaderShareReady done);

} // namespace kestrevane
