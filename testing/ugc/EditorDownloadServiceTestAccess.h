#pragma once
// Reaches the editor download service's state that only tests reset.
namespace kestrevane {

class EditorDownloadService;

struct EditorDownloadServiceTestAccess {
    /// Cancels what runs, forgets every record and makes the session afresh at next use.
    static void reset(EditorDownloadService& service);
};

} // namespace kestrevane
