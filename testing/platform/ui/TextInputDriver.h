#pragma once
// Test driver for typing: keystrokes through the same path as the keyboard, so delegates'
// should-change answers apply to each one. Main thread only.
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/ui/TextInput.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

struct TextInputDriver {
    /// Types `text` one character (code point) at a time; returns how many were accepted.
    static int type(TextInput& input, const std::string& text);
    /// Pastes `text` as one change.
    static bool paste(TextInput& input, const std::string& text) { return input.insertText(text); }
    /// Presses delete `times` times; returns how many deletions happened.
    static int deleteBackward(TextInput& input, int times = 1);
    /// The edit menu a long press on `responder` would show: the standard edit actions it
    /// offers now, in menu order.
    static std::vector<EditAction> editMenu(const View& responder);
};

} // namespace kestrevane::platform
