#pragma once
// A platform window shown on the Linux desktop: a toolkit window of the window's size whose
// content is the window's view tree drawn by ViewRenderer with its pages live in it, and whose
// pointer input becomes the platform's touches.
//
// Contract:
// - `open` makes the toolkit window on the main thread. The toolkit's loop is the main
//   queue's foreign loop from then on: the host keeps pumping the main queue (`runFor`,
//   `waitPumping`) and the toolkit's events, frames and timers run on that one thread. The
//   clock stays what it is (a window build runs on real time; a virtual clock only moves when
//   the host advances it).
// - A web view whose page runs in the engine is shown as the engine's own widget, live, while
//   the web view is in the window's tree: at its frame (in perspective under a 3-D transform),
//   clipped (by the bounding rectangle of its clips and the rounded corners of the innermost
//   rounded one; a mask clips by its bounding rectangle), with its ancestors' alpha, hidden
//   when it is not shown, and under the views drawn above it; a page that painted before it
//   came into the window is painted again once there (the engine drops the widget's picture
//   when it moves). Taken out of the tree (or the window closed), it goes back to its page's
//   own window; the window keeps no reference to it.
// - The content is drawn again on the toolkit's next frame after something may have changed
//   it, at most once per frame: work ran on the main queue (input, timers, animation steps,
//   layout, answers), or the picture of a page not shown live (an engine of the host's own,
//   taken a few times a second) changed. An idle window draws nothing. A host that changes the
//   tree on the main thread outside the queue's work calls `setNeedsDisplay`.
// - A button press starts a touch at the pointer (window points; the toolkit window's
//   pixels are points), the pointer's moves move it, the release lifts it, each at the time
//   the toolkit's event gives (a flick handled late keeps its speed). The touch reaches the
//   recognizers of the view under the press and its ancestors (TouchSequence), and a press
//   and release that stay on an enabled control with no recognizer taking the touch tap it.
//   A press on a live page reaches the page as well, until the pointer moved a pan's distance
//   or a recognizer took the touch. `pointerPressed` … are the entry points the toolkit's
//   events use for the library's side.
// - A mouse wheel or a touchpad scrolls the innermost scroll view under the pointer that scrolls
//   vertically (a wheel's step is `wheelStep` points), also over a live page, which sees the
//   scroll too.
// - Key presses go to the window's first responder when it takes text (TextInput).
// - Closing the toolkit window (its close button) leaves `isClosed()` true; the platform
//   window itself is the host's and stays alive. Destroying the object closes the toolkit
//   window.
// - Builds without a desktop window (`backend()` "none"), or a process with no display, get
//   the failure from `open`.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/ui/Point.h"

namespace kestrevane::platform {

class Window;

struct DesktopWindowError {
    enum class Kind {
        /// The library was built without desktop windows (see DesktopWindow::backend).
        unavailable,
        /// No display to open a window on ($DISPLAY or $WAYLAND_DISPLAY), or the toolkit would
        /// not start.
        noDisplay,
        /// Called off the main thread, or with no window or an empty frame.
        badArgument,
    };
    Kind kind = Kind::unavailable;
    std::string message;
};

class DesktopWindow {
public:
    /// The backend the library was built with: "gtk" or "none".
    static const char* backend();
    /// Points a wheel's step (a notch) scrolls.
    static constexpr double wheelStep = 48;

    /// Shows `window` (made visible and key) in a toolkit window titled `title`.
    static Result<std::shared_ptr<DesktopWindow>, DesktopWindowError> open(std::shared_ptr<Window> window,
                                                                          const std::string& title);
    virtual ~DesktopWindow() = default;

    /// True once the user closed the toolkit window.
    virtual bool isClosed() const = 0;
    /// Frames drawn so far.
    virtual std::uint64_t framesDrawn() const = 0;
    /// Draws the content again on the next frame. Main thread.
    virtual void setNeedsDisplay() = 0;
    /// The toolkit's uptime stamp (microseconds, monotonic) of the last frame drawn; 0 before one.
    virtual std::int64_t lastFrameTime() const = 0;

    /// Where the window's content starts inside the toolkit's window (past its title bar and
    /// frame), in the desktop's pixels: what a tool that sends input to the toolkit window adds.
    virtual Point contentOrigin() const = 0;
    /// Writes the picture the window shows now, live pages included, as a PNG file; false
    /// before the first frame or when the file cannot be written.
    virtual bool writeScreenshot(const std::string& path) const = 0;

    /// Pointer input in window points, as the toolkit's events deliver it, with the time the
    /// event says the pointer did it (seconds on a steady scale of the toolkit's; none: when it
    /// is handled). Main thread.
    virtual void pointerPressed(Point point, std::optional<double> time = std::nullopt) = 0;
    virtual void pointerMoved(Point point, std::optional<double> time = std::nullopt) = 0;
    virtual void pointerReleased(Point point, std::optional<double> time = std::nullopt) = 0;
    virtual void pointerCancelled() = 0;
    /// A mouse wheel or touchpad scrolled `deltaY` points at `point` (positive: toward the
    /// content's end): the innermost scroll view under it that can scroll vertically moves.
    virtual void pointerScrolled(Point point, double deltaY) = 0;
    /// Text typed on the keyboard; `backspace` for the key that deletes backwards. Main thread.
    virtual void typed(const std::string& text) = 0;
    virtual void backspace() = 0;
};

} // namespace kestrevane::platform
