#pragma once
// Every write to the general pasteboard, in order, so tests can assert on them. `shared()` is
// installed as the pasteboard's output when first used (and by `install()`). Main thread only.
#include <vector>

#include "KestrevaneSDK/platform/ui/Pasteboard.h"

namespace kestrevane::platform {

class PasteboardRecorder final : public Pasteboard::Output {
public:
    static PasteboardRecorder& shared();
    /// Makes `shared()` the general pasteboard's output again.
    static void install();

    const std::vector<Pasteboard::Write>& history() const { return history_; }
    void clear() { history_.clear(); }

    void pasteboardWritten(const Pasteboard::Write& write) override { history_.push_back(write); }

private:
    std::vector<Pasteboard::Write> history_;
};

} // namespace kestrevane::platform
