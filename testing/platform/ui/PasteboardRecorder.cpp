#include "testing/platform/ui/PasteboardRecorder.h"

#include <memory>

namespace kestrevane::platform {

namespace {
std::shared_ptr<PasteboardRecorder>& instance() {
    static std::shared_ptr<PasteboardRecorder> recorder = [] {
        auto made = std::make_shared<PasteboardRecorder>();
        Pasteboard::general().setOutput(made);
        return made;
    }();
    return recorder;
}
} // namespace

PasteboardRecorder& PasteboardRecorder::shared() { return *instance(); }

void PasteboardRecorder::install() { Pasteboard::general().setOutput(instance()); }

} // namespace kestrevane::platform
