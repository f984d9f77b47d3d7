#pragma once
// The records of a page's file uploads: what the page asks ("fileUpload", "cancelFileUpload"),
// what the upload server answers, and the answer the page gets.
//
// - `FileUploadOptions`: "id", "localFilePath", "cb", "uploadId", all text and all required.
//   Two values are equal when their "uploadId" is.
// - `CancelFileUploadOptions`: "uploadId", text, required.
// - `UploadResult`: "result" text, required; "key" and "progressUrl" text, null or absent.
// - `FilesUploadAnswer`: the answer for the page's callback: {"id": <id>, "response": <the
//   server's final answer exactly as received>} for a success, {"id": <id>, "response":
//   {"file": null}} for a failure.
// Decoding returns nullopt for anything else (not JSON, no object, a missing or mistyped
// member). Pure; any thread.
#include <optional>
#include <string>
#include <string_view>

namespace kestrevane {

struct FileUploadOptions {
    std::string id;
    std::string localFilePath;
    std::string cb;
    std::string uploadId;

    static std::optional<FileUploadOptions> decode(std::string_view json);
    friend bool operator==(const FileUploadOptions& a, const FileUploadOptions& b) { return a.uploadId == b.uploadId; }
};

struct CancelFileUploadOptions {
    std::string uploadId;

    static std::optional<CancelFileUploadOptions> decode(std::string_view json);
};

struct UploadResult {
    std::string result;
    std::optional<std::string> key;
    std::optional<std::string> progressUrl;

    static std::optional<UploadResult> decode(std::string_view json);
    /// The server is still processing the file ("PROGRESS", exactly).
    bool isProgress() const { return result == "PROGRESS"; }
};

struct FilesUploadAnswer {
    /// The JSON text for the page: `response` is the server's final answer (a JSON object
    /// text, inserted as it is), nothing for a failure.
    static std::string json(const FileUploadOptions& options, const std::optional<std::string>& response);
};

} // namespace kestrevane
