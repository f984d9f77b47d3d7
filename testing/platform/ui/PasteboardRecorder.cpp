/*
 * Holds the process's one pasteboard recorder, made and set as the general pasteboard's output on
 * first use; after another output has been set, only install() brings it back.
 */
#include "testing/platform/ui/PasteboardRecorder.h"

#include <memory>

namespace kestrevane::platform {

namespace {
std::shared_ptr<PasteboardRecorder>& pasteboardRecorder() {
    static std::shared_ptr<PasteboardRecorder> recorder = [] {
        auto made = std::make_shared<PasteboardRecorder>();
        Pasteboard::general().setOutput(made);
        return made;
    }();
    return recorder;
}
} // namespace

PasteboardRecorder& PasteboardRecorder::shared() { return *pasteboardRecorder(); }

void PasteboardRecorder::install() { Pasteboard::general().setOutput(pasteboardRecorder()); }

} // namespace kestrevane::platform
