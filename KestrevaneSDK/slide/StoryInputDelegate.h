#pragma once
// What the slide's text input overlay asks of the page that opened it. Main thread.
#include <string>

namespace kestrevane {

class StoryInputDelegate {
public:
    virtual ~StoryInputDelegate() = default;
    /// The overlay was added to a view (true) or removed (false): the reader neither pages nor
    /// drags while it shows.
    virtual void inputShowing(bool showing) = 0;
    /// The user sent `value` for the input `id`.
    virtual void sendInputResult(const std::string& value, const std::string& id) = 0;
    /// The user dismissed the input `id`.
    virtual void sendEmptyInputResult(const std::string& id) = 0;
};

} // namespace kestrevane
