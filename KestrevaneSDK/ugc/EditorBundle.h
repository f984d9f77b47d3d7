#pragma once
// The editor bundle as the host uses it: the editor's description loaded from the backend
// into `Kestrevane::editorModel`, and the path of the unpacked editor's "index.html",
// downloaded and unpacked under "<caches>/Kestrevane/Editor/<name>/<version>" when needed.
//
// - `getEditorModelWith` asks "ugc/editor-config" and stores a new model when the answer is
//   a JSON object with a "config" value and a text "url"; `complete` runs once either way (on
//   the main queue, or before the call returns when the library has no service key).
// - `getEditor` answers once, on the main queue: the "index.html" path, or a
//   `NetworkError::editor` failure with its reason (and, when the archive's download failed,
//   its HTTP status or transport failure). A ready editor answers at once (after
//   posting "editorZipDownloadComplete") without any request; a ready folder without its
//   "index.html" is removed and answered "Unable to find the editor file". The editor root
//   (and the library's folder) is made when missing; when it cannot be, the answer is "No
//   cache storage found". Only one version of an editor
//   stays on disk. A name folder that is not one safe path component is replaced by its MD5
//   text; a version that is not one is refused ("The url of the editor's archive is not
//   correct"). A second request for an editor being fetched waits for the first one's answer.
//   `EditorDownloadService::cancel()` ends a running fetch with a failure answer. The editor
//   folders are looked at and cleared on a queue of their own, never on the caller's.
#include <functional>
#include <optional>
#include <string>

#include "KestrevaneSDK/network/NetworkError.h"
#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/Result.h"

namespace kestrevane {

/// KestrevaneSDK/models/Editor.h
struct Editor;

class EditorBundle {
public:
    using Completion = std::function<void()>;
    using PathCompletion = std::function<void(Result<std::string, NetworkError>)>;

    static void getEditorModelWith(Completion complete);
    static void getEditor(const Editor& editor, PathCompletion complete);

    /// The model an editor description makes; nullopt when it cannot be used (no JSON
    /// object, no "config", a "url" that is no text). `config` is the "config" value as
    /// compact JSON text, every character escaped as JSON needs it and "/" left plain.
    static std::optional<Editor> editorModel(const Data& description);
    /// "<caches>/Kestrevane/Editor/<name>", the name replaced by its MD5 text when it is not
    /// one safe path component.
    static std::string nameFolder(const Editor& editor);
};

} // namespace kestrevane
