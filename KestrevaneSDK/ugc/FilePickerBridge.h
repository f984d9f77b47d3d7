#pragma once
// The bridge to the optional file-picker module, which a host may link or not. The library
// never links it: its class is looked up by name at run time ("KSVFilePicker.KSVFilePicker")
// on every call, and its three class methods are called by selector:
//
//   "configFilePickerWith:options:and:"  text, bytes (the page's picker options), flag
//   "showFilePickerFrom:"                the presenting view controller
//   "assetCallbackHandler:"              a block the module keeps and calls with a script text
//
// A call that cannot be made prints one line to standard output (not through the logger) and
// does nothing else: "No FilePicker Class" (no such class, or no object class), "No methodIMP"
// (a listed method without implementation), "No classMethod - <selector>" (no such class
// method). Stateless; main thread.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"

namespace kestrevane {

class FilePickerBridge {
public:
    static constexpr const char* className = "KSVFilePicker.KSVFilePicker";

    /// The module's class is there and is an object class (nothing printed).
    static bool isConnected();

    static void configFilePicker(const std::string& with, const Data& options, bool andFlag);
    static void showFilePicker(const std::shared_ptr<platform::ViewController>& from);
    static void assetCallbackHandler(std::function<void(const std::string&)> handler);

    /// What a page's "openFilePicker" message does: configures the module with an empty text,
    /// the message body's bytes unchanged and the library's logging switch, shows it over
    /// `presenter`, and hands it a callback that gives each script text to `runScript` while
    /// `presenter` lives (scripts that come after it is gone are dropped).
    static void openFilePicker(std::string_view body, const std::shared_ptr<platform::ViewController>& presenter,
                               std::function<void(const std::string& script)> runScript);
};

} // namespace kestrevane
