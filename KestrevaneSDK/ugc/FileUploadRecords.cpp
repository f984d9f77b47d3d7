/*
 * Turns the JSON text of upload requests and server answers into typed records, and builds the
 * JSON text that answers the page. Each decode takes the same path: uploadObject() parses, the
 * text helpers read the members, and one bad member rejects the whole record. Members that are not
 * asked for are ignored.
 */
#include "KestrevaneSDK/ugc/FileUploadRecords.h"

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/foundation/JSONReader.h"

namespace kestrevane {

namespace {

// An array, a number or a bare string is refused as well, so the helpers below can rely on find()
// working on an object.
std::optional<nlohmann::json> uploadObject(std::string_view text) {
    auto value = platform::JSONReader::parse(text);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

std::optional<std::string> requiredUploadText(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Text, null or absent; nullopt in `ok` false for another type.
std::optional<std::string> optionalUploadText(const nlohmann::json& object, const char* key, bool& ok) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) {
        // The flag is only ever lowered, so one flag can gather the outcome of several calls.
        ok = false;
        return std::nullopt;
    }
    return found->get<std::string>();
}

} // namespace

std::optional<FileUploadOptions> FileUploadOptions::decode(std::string_view json) {
    const auto object = uploadObject(json);
    if (!object) return std::nullopt;
    auto id = requiredUploadText(*object, "id");
    auto path = requiredUploadText(*object, "localFilePath");
    auto cb = requiredUploadText(*object, "cb");
    auto uploadId = requiredUploadText(*object, "uploadId");
    // Only presence and type are checked; an empty string passes. The line below dereferences all
    // four optionals and relies on this test.
    if (!id || !path || !cb || !uploadId) return std::nullopt;
    return FileUploadOptions{std::move(*id), std::move(*path), std::move(*cb), std::move(*uploadId)};
}

std::optional<CancelFileUploadOptions> CancelFileUploadOptions::decode(std::string_view json) {
    const auto object = uploadObject(json);
    if (!object) return std::nullopt;
    auto uploadId = requiredUploadText(*object, "uploadId");
    if (!uploadId) return std::nullopt;
    return CancelFileUploadOptions{std::move(*uploadId)};
}

std::optional<UploadResult> UploadResult::decode(std::string_view json) {
    const auto object = uploadObject(json);
    if (!object) return std::nullopt;
    auto result = requiredUploadText(*object, "result");
    if (!result) return std::nullopt;
    bool ok = true;
    auto key = optionalUploadText(*object, "key", ok);
    auto progressUrl = optionalUploadText(*object, "progressUrl", ok);
    // With {"result":"x","key":5} the key comes back empty, just as if it were absent; only the
    // lowered flag tells the two cases apart.
    if (!ok) return std::nullopt;
    return UploadResult{std::move(*result), std::move(key), std::move(progressUrl)};
}

std::string FilesUploadAnswer::json(const FileUploadOptions& options, const std::optional<std::string>& response) {
    // dump() adds the quotes and escapes, so the id a"b becomes "a\"b". The replace handler puts
    // U+FFFD in place of invalid UTF-8, where the default one would throw.
    const std::string id = nlohmann::json(options.id).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!response) return "{\"id\":" + id + ",\"response\":{\"file\":null}}";
    // The server's answer goes in as it came (it parsed as a JSON object before it got here).
    return "{\"id\":" + id + ",\"response\":" + *response + "}";
}

} // namespace kestrevane
