/*
 * Turns the JSON of a share request into the text, images and link to offer. The form with a
 * callback first measures the files' Base64 text, then runs the returning form either in place or
 * on a background queue, with the result handed back through the main queue. Both routes read the
 * request with the same code, and no state is kept between calls.
 */
#include "KestrevaneSDK/reader/ReaderShare.h"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/util/LenientBase64.h"

namespace kestrevane {

namespace {

// Gives the parsed URL's own text rather than the raw string; a value that is not a string or does
// not parse gives nullopt.
std::optional<std::string> shareLinkText(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    auto url = platform::URL::make(value.get<std::string>());
    if (!url) return std::nullopt;
    return url->absoluteString();
}

// The Base64 text of a slide request's files, in all (stopping once past `limit`).
std::size_t filesTextLength(const nlohmann::json& request, std::size_t limit) {
    // Missing or mistyped parts count as 0, which keeps such a request on the calling thread.
    const auto config = request.find("config");
    if (config == request.end() || !config->is_object()) return 0;
    const auto files = config->find("files");
    if (files == config->end() || !files->is_array()) return 0;
    std::size_t length = 0;
    for (const auto& file : *files) {
        // The caller only asks whether the limit is passed, so the sum may stop early: after two
        // files of 200 KiB against 256 KiB, a third is not added.
        if (length > limit) break;
        if (!file.is_object()) continue;
        const auto text = file.find("file");
        if (text != file.end() && text->is_string()) length += text->get_ref<const std::string&>().size();
    }
    return length;
}

} // namespace

void readerShareContent(const nlohmann::json& request, bool fromSlide, ReaderShareReady done) {
    // A text of exactly the limit is still read here.
    if (!fromSlide || !request.is_object() || filesTextLength(request, kReaderShareReadHereLength) <= kReaderShareReadHereLength) {
        done(readerShareContent(request, fromSlide));
        return;
    }
    // Decoded and checked off the main thread; the request is let go there too.
    platform::DispatchQueue::global(platform::DispatchQueue::QoS::userInitiated)
        .async([request, done = std::move(done)]() mutable {
            // The block owns a copy of the request, so the caller's may be gone by now.
            auto content = readerShareContent(request, true);
            platform::MainQueue::shared().async(
                [done = std::move(done), content = std::move(content)]() mutable { done(std::move(content)); });
        });
}

std::optional<ReaderShareContent> readerShareContent(const nlohmann::json& request, bool fromSlide) {
    if (!request.is_object()) return std::nullopt;
    ReaderShareContent content;
    if (!fromSlide) {
        auto link = request.contains("url") ? shareLinkText(request["url"]) : std::nullopt;
        if (!link) return std::nullopt;
        content.link = link;
        content.items.emplace_back(*link);
        return content;
    }
    // The key is checked first because operator[] on a const json object must not be given a
    // missing key.
    if (!request.contains("config") || !request["config"].is_object()) return std::nullopt;
    const auto& config = request["config"];
    if (config.contains("text") && config["text"].is_string()) {
        content.text = config["text"].get<std::string>();
        content.items.emplace_back(*content.text);
    }
    if (config.contains("files") && config["files"].is_array()) {
        std::size_t decodedBytes = 0;
        for (const auto& file : config["files"]) {
            // Counts accepted images; skipped files do not use up a place.
            if (content.images.size() >= kReaderShareMaxFiles) break;
            if (!file.is_object() || !file.contains("type") || !file["type"].is_string() || !file.contains("file") ||
                !file["file"].is_string())
                continue;
            if (file["type"].get<std::string>().find("image") == std::string::npos) continue;
            // Passes what is left of the byte limit: after 15 MiB of accepted images, 5 MiB remain
            // for the next file.
            auto bytes = lenientBase64Decode(file["file"].get_ref<const std::string&>(), kReaderShareMaxBytes - decodedBytes);
            if (!bytes) break;  // over the limit: nothing further is decoded
            auto image = platform::Image::decode(*bytes);
            if (image.isFailure()) continue;
            decodedBytes += bytes->size();
            content.images.push_back(image.value());
            content.items.emplace_back(image.value());
        }
    }
    if (config.contains("url")) {
        // A url that does not parse leaves the text and images in place as the items.
        if (auto link = shareLinkText(config["url"])) {
            content.link = link;
            // Replaces the items gathered so far, while the text and images fields stay filled.
            content.items = {std::any(*link)};
        }
    }
    if (!content.text && content.images.empty() && !content.link) return std::nullopt;
    return content;
}

} // namespace kestrevane
