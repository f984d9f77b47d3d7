/*
 * Builds JavaScript source as text; nothing here runs it. A message starts in the page's world,
 * where `pageBridgeScript` turns the body into one string and dispatches it on the document, and
 * continues in the listener of `worldBridgeScript`, which checks it, puts the frame's description
 * before it and posts it to the handler. Only a place in the name list crosses between the two, so
 * both must be built from the same names in the same order. The other functions stand apart: one
 * silences a script's result, one imitates a tap and one measures a value.
 */
#include "KestrevaneSDK/platform/web/webkitgtk/WebKitBridgeScripts.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/web/ScriptMessage.h"

namespace kestrevane::platform {

namespace {

// Both scripts splice this type between plain double quotes, so it must stay free of quotes and
// backslashes.
constexpr const char* kBridgeEvent = "kestrevane-script-message";

// The JSON array is spliced in as a JavaScript array literal, with quotes and backslashes in a
// name escaped by the dump. A name that is not valid UTF-8 makes `dump` throw.
std::string nameList(const std::vector<std::string>& names) {
    // Starting from an array keeps an empty list as "[]"; a default value would dump as "null", on
    // which the scripts' `forEach` and `map` would throw.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& name : names) list.push_back(name);
    return list.dump();
}

} // namespace

// With the names "a" and "b", posting "hi" to "b" sends "Bthi", and posting {n: 1} to "a" sends
// "Aj{"n":1}". Names must be distinct: defining the same one twice on `handlers` throws, and the
// script ends before `window.webkit` exists. Dispatch is synchronous, so the other world's
// listener has run by the time `postMessage` returns.
std::string pageBridgeScript(const std::vector<std::string>& names) {
    // A body crosses to the library's world as one text, which no world has to copy: one
    // character for the name (its place in the list plus 65: "A" for the first), then a text
    // body as it is ("t") or any other as its JSON text ("j"; null for what JSON cannot
    // hold). The page makes that text with its own JSON writer as it stood when the document
    // began. The library's world reads the name with one look in a list of its handlers.
    return std::string(R"JS((function () {
  "use strict";
  var dispatch = EventTarget.prototype.dispatchEvent, init = CustomEvent.prototype.initCustomEvent, Custom = CustomEvent;
  var phase = Object.getOwnPropertyDescriptor(Event.prototype, "eventPhase").get;
  var root = document, stringify = JSON.stringify, type = ")JS" + std::string(kBridgeEvent) + R"JS(";
  // One event carries every message, set up again for each: a message posted while it is
  // still being dispatched (from a listener of the page's) gets an event of its own.
  var shared = new Custom(type), handlers = {};
  )JS") + nameList(names) + R"JS(.forEach(function (name, index) {
    var handler = {}, prefix = String.fromCharCode(65 + index);
    Object.defineProperty(handler, "postMessage", { value: function postMessage(body) {
      var text;
      if (typeof body === "string") {
        text = prefix + "t" + body;
      } else {
        try { text = stringify(body); } catch (error) { text = undefined; }
        text = prefix + "j" + (typeof text === "string" ? text : "null");
      }
      var event = phase.call(shared) === 0 ? shared : new Custom(type);
      init.call(event, type, false, false, text);
      dispatch.call(root, event);
    } });
    Object.defineProperty(handlers, name, { value: Object.freeze(handler), enumerable: true });
  });
  Object.defineProperty(window, "webkit", { value: Object.freeze({ messageHandlers: Object.freeze(handlers) }) });
})();)JS";
}

// Undoes the page's prefix: for "Bthi" the code of "B" less 65 gives place 1, and 116 and 106 are
// the codes of "t" and "j". The kind letter stays, so the handler receives the frame's line
// followed by "thi". A body over the limit is replaced by "o" and its length in UTF-16 units. A
// name without a handler in this world gives undefined, and its messages are dropped.
std::string worldBridgeScript(const std::vector<std::string>& names) {
    return std::string(R"JS((function () {
  "use strict";
  var main = window === window.top, handlers = window.webkit.messageHandlers;
  var posts = )JS") + nameList(names) + R"JS(.map(function (name) { return handlers[name]; });
  var limit = )JS" + std::to_string(ScriptMessage::maximumBodyLength) + R"JS(, long = )JS" +
                       std::to_string(kLongBodyLength) + R"JS(;
  var isWellFormed = String.prototype.isWellFormed, toWellFormed = String.prototype.toWellFormed;
  // The origin as scheme, host and port. A local file's origin reads "null" and is the file
  // scheme's; any other opaque origin (a sandboxed frame, a data: document) has no scheme. A
  // sub-frame whose origin reads "null" shares the page's when it may reach the page's document.
  var opaque = { protocol: "", host: "", port: 0 };
  function tupleOf(win) {
    var text = String(win.origin);
    if (text === "null") return win.location.protocol === "file:" ? { protocol: "file", host: "", port: 0 } : opaque;
    var url = new URL(text);
    return { protocol: url.protocol.slice(0, -1), host: url.hostname, port: url.port ? Number(url.port) : 0 };
  }
  function originOf() {
    try {
      if (main || String(self.origin) !== "null") return tupleOf(window);
      void window.top.document;
      return tupleOf(window.top);
    } catch (error) {
      return opaque;
    }
  }
  // Taken down once, as JSON text (which holds no line break): the first line of every
  // message of the document.
  var frame = JSON.stringify({ main: main, url: String(document.URL), origin: originOf() }) + "\n";
  document.addEventListener(")JS" + kBridgeEvent + R"JS(", function (event) {
    // What the page's side made, or anything else a script of the page dispatched: only a
    // text that names a handler and says what its body is goes on.
    var detail = event.detail;
    if (typeof detail !== "string") return;
    var handler = posts[detail.charCodeAt(0) - 65], kind = detail.charCodeAt(1);
    if (handler === undefined || (kind !== 116 && kind !== 106)) return;
    var length = detail.length - 2;
    if (length > limit) {
      handler.postMessage(frame + "o" + length);
      return;
    }
    // As a text UTF-8 can carry (lone surrogates as U+FFFD), which the host takes as it is; a
    // long one in an array, which tells the host to read it off its main thread.
    var body = detail.slice(1), text = frame + (isWellFormed.call(body) ? body : toWellFormed.call(body));
    handler.postMessage(length > long ? [text] : text);
  }, true);
  // First of every listener (the page's capturing ones included), so that no script of the
  // page can keep it from asking.
  if (main) window.addEventListener("beforeunload", function (event) {
    if (!event.isTrusted) return;
    event.preventDefault();
    handlers[")JS" + kLeaveHandler + R"JS("].postMessage(null);
  }, true);
})();)JS";
}

// Ends the script with an expression whose value is undefined, so that evaluating it yields
// nothing, whatever its last statement was.
std::string scriptAnsweringNothing(const std::string& script) {
    // On a line of its own, after whatever the script's last line holds (a comment too).
    return script + "\n;void 0";
}

// The point is in viewport coordinates, as `elementFromPoint` takes them. The target is looked up
// once, so the whole sequence reaches the same element even if a listener changes the layout
// midway. An empty result means there is no script to run.
std::string tapScript(double x, double y) {
    // These would print as "nan" or "inf", which are not JavaScript numbers.
    if (!std::isfinite(x) || !std::isfinite(y)) return {};
    char script[768];
    const int length = std::snprintf(
        script, sizeof script,
        "(function (x, y) {"
        " var target = document.elementFromPoint(x, y) || document.body || document.documentElement;"
        " if (!target) return;"
        " var init = { bubbles: true, cancelable: true, composed: true, view: window, clientX: x, clientY: y,"
        " screenX: x, screenY: y, button: 0, pointerId: 1, pointerType: 'touch', isPrimary: true };"
        " target.dispatchEvent(new PointerEvent('pointerdown', init));"
        " target.dispatchEvent(new MouseEvent('mousedown', init));"
        " init.buttons = 0;"
        " target.dispatchEvent(new PointerEvent('pointerup', init));"
        " target.dispatchEvent(new MouseEvent('mouseup', init));"
        " target.dispatchEvent(new MouseEvent('click', init));"
        "})(%.3f, %.3f);",
        x, y);
    // `snprintf` returns the length the whole text needs, so a value at or above the buffer's size
    // means it was cut short. A coordinate such as 1e300 prints over 300 digits and ends here.
    if (length <= 0 || length >= static_cast<int>(sizeof script)) return {};
    return std::string(script, static_cast<std::size_t>(length));
}

// Gives a rough JSON length without building the text: {a: [1, "bc"]} counts 3 for the object, 4
// for the key, 4 for the array, 5 for "bc" and 2 for the number, 18 in all. A result above `limit`
// is a partial count and says only that the value is too long. That stop also ends the walk of a
// value that contains itself.
const std::string& valueLengthFunction() {
    // Every value it steps into first adds at least one to the count, so it takes at most
    // about `limit` steps and never holds more than that many values.
    static const auto& source = *new std::string(R"JS((function (value, limit) {
  if (typeof value === "string") return value.length;
  var total = 0, stack = [value];
  while (stack.length > 0) {
    var item = stack.pop();
    if (typeof item === "string") {
      total += item.length + 3;
    } else if (item === null || typeof item !== "object") {
      total += String(item).length + 1;
    } else if (Array.isArray(item)) {
      total += item.length + 2;
      if (total > limit) return total;
      for (var i = 0; i < item.length; ++i) stack.push(item[i]);
    } else {
      var keys = Object.keys(item);
      total += keys.length + 2;
      if (total > limit) return total;
      for (var k = 0; k < keys.length && total <= limit; ++k) {
        total += keys[k].length + 3;
        stack.push(item[keys[k]]);
      }
    }
    if (total > limit) return total;
  }
  return total;
}))JS");
    // The string is made on the first call and not deleted, so the reference stays valid even
    // while statics are destroyed at exit.
    return source;
}

} // namespace kestrevane::platform
