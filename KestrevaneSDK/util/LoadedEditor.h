#pragma once
// Which editor bundle is loaded now, for the editor's assets folder; implemented by the
// user-content area, registered at start-up.
//
// Not registered: no editor is loaded (the assets go to the picker's folder).
#include <memory>
#include <optional>
#include <string>

namespace kestrevane {

/// The name and version of the editor bundle that is loaded now.
struct LoadedEditorFolder {
    std::string name;
    std::string version;
    friend bool operator==(const LoadedEditorFolder&, const LoadedEditorFolder&) = default;
};

class LoadedEditor {
public:
    virtual ~LoadedEditor() = default;
    /// The loaded editor's name and version, or nullopt while none is loaded. Called on the
    /// thread asking for the path.
    virtual std::optional<LoadedEditorFolder> folder() = 0;

    static std::shared_ptr<LoadedEditor> fallback();
};

} // namespace kestrevane
