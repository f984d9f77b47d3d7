/*
 * Reaches the file-picker module through the runtime's class and method lookup, so nothing here
 * needs the module at link time. The public calls pack their arguments as runtime values and go
 * through one helper, which looks the class up anew and logs a warning when a step fails. Opening
 * the picker chains three such calls: configure, show, then register the script callback.
 */
#include "KestrevaneSDK/ugc/FilePickerBridge.h"

#include <utility>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/platform/runtime/Runtime.h"

namespace kestrevane {

namespace {

using platform::RuntimeArguments;
using platform::RuntimeValue;

// A call the module cannot take: a warning of the set-up in the library's log, for the
// operation that made it.
void filePickerSay(const std::string& line, const char* operation, int sourceLine) {
    // `operation` names the bridge call that failed, while `sourceLine` comes from the check that
    // stopped it, since the helper below passes its own `__LINE__`.
    logWarning(KSVLogLevel::initializ, line, operation, sourceLine);
}

void callFilePickerClassMethod(const std::string& selector, const RuntimeArguments& arguments, const char* operation) {
    auto cls = platform::Runtime::shared().classFromString(FilePickerBridge::className);
    if (!cls || !cls->isObjectClass()) {
        filePickerSay("No FilePicker Class", operation, __LINE__);
        return;
    }
    auto method = cls->classMethod(selector);
    if (!method) {
        filePickerSay("No classMethod - " + selector, operation, __LINE__);
        return;
    }
    // The method was found but holds no callable implementation; calling it is ruled out here,
    // separately from the missing selector above.
    if (!*method) {
        filePickerSay("No methodIMP", operation, __LINE__);
        return;
    }
    (*method)(arguments);
}

} // namespace

bool FilePickerBridge::isConnected() {
    auto cls = platform::Runtime::shared().classFromString(className);
    return cls && cls->isObjectClass();
}

void FilePickerBridge::configFilePicker(const std::string& with, const Data& options, bool andFlag) {
    // The values are passed by position, one for each colon of the selector and in the same order.
    callFilePickerClassMethod("configFilePickerWith:options:and:",
                              RuntimeArguments{RuntimeValue(with), RuntimeValue(options), RuntimeValue(andFlag)},
                              "configFilePicker(with:options:and:)");
}

void FilePickerBridge::showFilePicker(const std::shared_ptr<platform::ViewController>& from) {
    callFilePickerClassMethod("showFilePickerFrom:", RuntimeArguments{RuntimeValue(from)}, "showFilePicker(from:)");
}

void FilePickerBridge::assetCallbackHandler(std::function<void(const std::string&)> handler) {
    platform::RuntimeBlock block = [handler = std::move(handler)](const RuntimeArguments& arguments) {
        if (!handler || arguments.empty()) return;
        // `get` yields null when the first argument is not a text, and such a call is dropped;
        // further arguments are ignored.
        if (const auto* text = arguments.front().get<std::string>()) handler(*text);
    };
    callFilePickerClassMethod("assetCallbackHandler:", RuntimeArguments{RuntimeValue(std::move(block))},
                              "assetCallbackHandler(_:)");
}

void FilePickerBridge::openFilePicker(std::string_view body, const std::shared_ptr<platform::ViewController>& presenter,
                                      std::function<void(const std::string& script)> runScript) {
    // Each of these three calls does its own lookup, so without the module one opening logs "No
    // FilePicker Class" three times.
    configFilePicker("", Data(body.begin(), body.end()), Kestrevane::shared().isLoggingEnabled);
    showFilePicker(presenter);
    // The module keeps the callback, so a strong pointer in it would keep the presenter alive for
    // as long as the callback is held.
    std::weak_ptr<platform::ViewController> weak = presenter;
    assetCallbackHandler([weak, runScript = std::move(runScript)](const std::string& script) {
        if (!weak.lock() || !runScript) return;
        runScript(script);
    });
}

} // namespace kestrevane
