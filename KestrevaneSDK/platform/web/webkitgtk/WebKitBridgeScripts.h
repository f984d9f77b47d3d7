#pragma once
// The scripts the engine puts into every page: the bridge between a page's
// `window.webkit.messageHandlers` and the library's handlers, the guard of the main frame, and
// the person's taps.
//
// The handlers live in a script world of the library's own, out of the page's reach. In every
// frame, the page's `window.webkit.messageHandlers.<name>.postMessage(body)` hands the body to
// that world as an event of the frame's document, one text (a text body as it is, any other as
// its JSON text: the engine copies no object between the worlds or to the host); there, a
// script the page cannot touch posts it on after what it took down when the frame's document
// began (whether it is the main frame, the document's URL and origin), or, for a body longer
// than `ScriptMessage::maximumBodyLength`, only its length. In the main frame the same world
// asks before the document is left (see WebKitNavigationGuard.h).
#include <cstddef>
#include <string>
#include <vector>

namespace kestrevane::platform {

/// The library's own script world.
constexpr const char* kBridgeWorld = "kestrevane-bridge";
/// The handler of the library's world that hears the main frame is about to be left; no page
/// handler may take this name.
constexpr const char* kLeaveHandler = "kestrevane.leave";

/// The page's side: `window.webkit.messageHandlers` with `names`, in every frame at document start.
std::string pageBridgeScript(const std::vector<std::string>& names);
/// The library world's side, in every frame at document start. What it posts under a name of
/// `names` is one text, with any lone surrogate made U+FFFD: a first line, the JSON text of
/// {"main", "url", "origin": {"protocol", "host", "port"}} (the same for every message of the
/// frame's document), then "t" and a text body, "j" and the JSON text of any other body (null
/// for what JSON cannot hold), or "o" and the length of a body it did not hand over. For a
/// body longer than `kLongBodyLength` it posts that text as the one item of an array: the
/// host's main thread then hands it over unread, to be read on a queue of the page's own.
std::string worldBridgeScript(const std::vector<std::string>& names);
/// The longest body, in UTF-16 code units, that the host's main thread reads itself (about a
/// tenth of a millisecond's work); a longer one is read off the main thread.
constexpr std::size_t kLongBodyLength = 64 * 1024;
/// `script` as sent when nobody reads its answer: it runs as written, and its value (a page's
/// function could return any amount) never leaves the page.
std::string scriptAnsweringNothing(const std::string& script);
/// A person's tap at `x`, `y` (the view's points), to run in the library's world: the element
/// there gets a pointer's press, release and click. Empty when the numbers are not finite.
std::string tapScript(double x, double y);
/// A script function `(value, limit)` that returns about the length of the JSON text of
/// `value` (a text's own length for a text), counting no further than just past `limit`:
/// its work is bounded by `limit`, whatever `value` holds.
const std::string& valueLengthFunction();

} // namespace kestrevane::platform
