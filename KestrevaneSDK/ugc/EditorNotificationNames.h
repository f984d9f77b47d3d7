#pragma once
// The editor's notification names, posted through the default notification centre with no
// object.
//
// "editorZipDownloadComplete"        a ready editor's path was answered; no user info
// "editorZipDownloadProgress"        the archive download advanced; {"progress": double}
// "EditorUnzipProgress"              the unpacking advanced; {"progress": double}
// "editorResourceDownloadComplete"   declared only
// "editorResourceDownloadProgress"   declared only
namespace kestrevane::EditorNotificationNames {

inline constexpr const char* EditorZipDownloadComplete = "editorZipDownloadComplete";
inline constexpr const char* EditorZipDownloadProgress = "editorZipDownloadProgress";
inline constexpr const char* EditorUnzipProgress = "EditorUnzipProgress";
inline constexpr const char* EditorResourceDownloadComplete = "editorResourceDownloadComplete";
inline constexpr const char* EditorResourceDownloadProgress = "editorResourceDownloadProgress";

} // namespace kestrevane::EditorNotificationNames
