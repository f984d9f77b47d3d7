#pragma once
// A stand-in for the optional file-picker module: registers "KSVFilePicker.KSVFilePicker" with
// the run-time registry while it lives, records what its class methods are given, presents a
// plain controller as its picker, keeps the callback block and hands scripts back through it.
// Main thread.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"

namespace kestrevane::testing {

struct FilePickerModuleOptions {
    /// The class derives from the root object class.
    bool objectClass = true;
    /// "showFilePickerFrom:" exists only as an instance method (the variant lacking the class
    /// method).
    bool showIsInstanceMethodOnly = false;
    /// "assetCallbackHandler:" is listed without an implementation.
    bool callbackHandlerWithoutImplementation = false;
};

class FilePickerModuleStandIn {
public:
    struct Configuration {
        std::string with;
        Data options;
        bool flag = false;
    };

    explicit FilePickerModuleStandIn(FilePickerModuleOptions options = {});
    /// Unregisters the class: the module is gone again.
    ~FilePickerModuleStandIn();
    FilePickerModuleStandIn(const FilePickerModuleStandIn&) = delete;
    FilePickerModuleStandIn& operator=(const FilePickerModuleStandIn&) = delete;

    /// Every "configFilePickerWith:options:and:" call, in order.
    std::vector<Configuration> configurations() const;
    /// The controllers "showFilePickerFrom:" was given, in order (held weakly: null once gone).
    std::vector<std::shared_ptr<platform::ViewController>> presenters() const;
    /// The controller the module presented last as its picker, or null.
    std::shared_ptr<platform::ViewController> picker() const;
    /// Calls the block of the last "assetCallbackHandler:" with `script`; false when none is
    /// kept.
    bool handBack(const std::string& script);
    /// Copies `sourcePath` into the picked-files folder under `name` (creating the folder) and
    /// answers the copy's file URL text; nullopt when the copy failed.
    static std::optional<std::string> pick(const std::string& sourcePath, const std::string& name);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace kestrevane::testing
