#include "testing/platform/runtime/FilePickerModuleStandIn.h"

#include <mutex>

#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/runtime/Runtime.h"
#include "KestrevaneSDK/util/NSFileManager.h"

namespace kestrevane::testing {

namespace {
constexpr const char* kFilePickerClassName = "KSVFilePicker.KSVFilePicker";
}

struct FilePickerModuleStandIn::State {
    mutable std::mutex mutex;
    std::vector<Configuration> configurations;
    // Weak, so that recording a presenter does not prolong its life.
    std::vector<std::weak_ptr<platform::ViewController>> presenters;
    std::shared_ptr<platform::ViewController> picker;
    platform::RuntimeBlock callback;
};

FilePickerModuleStandIn::FilePickerModuleStandIn(FilePickerModuleOptions options) : state_(std::make_shared<State>()) {
    auto cls = std::make_shared<platform::RuntimeClass>(kFilePickerClassName, options.objectClass);
    std::weak_ptr<State> weak = state_;
    cls->addClassMethod("configFilePickerWith:options:and:", [weak](const platform::RuntimeArguments& arguments) {
        auto state = weak.lock();
        // A call with other than three arguments is dropped whole. One argument of an unexpected
        // type just leaves its field at the default, and the call is still recorded.
        if (!state || arguments.size() != 3) return platform::RuntimeValue();
        Configuration configuration;
        if (const auto* text = arguments[0].get<std::string>()) configuration.with = *text;
        if (const auto* bytes = arguments[1].get<Data>()) configuration.options = *bytes;
        if (const auto* flag = arguments[2].get<bool>()) configuration.flag = *flag;
        std::lock_guard lock(state->mutex);
        state->configurations.push_back(std::move(configuration));
        return platform::RuntimeValue();
    });
    // Shared by the class-method and instance-method variants, so both behave alike whichever one
    // is registered.
    auto show = [weak](const platform::RuntimeArguments& arguments) {
        auto state = weak.lock();
        if (!state || arguments.empty()) return platform::RuntimeValue();
        const auto* from = arguments[0].get<std::shared_ptr<platform::ViewController>>();
        // A missing or null presenter returns before anything is recorded, so presenters() counts
        // just the calls that led to a presentation.
        if (from == nullptr || !*from) return platform::RuntimeValue();
        auto picker = std::make_shared<platform::ViewController>();
        {
            // The scope ends before present is called, so code run by the presentation can call
            // picker() or presenters() without locking the mutex twice.
            std::lock_guard lock(state->mutex);
            state->presenters.push_back(*from);
            state->picker = picker;
        }
        (*from)->present(picker, false);
        return platform::RuntimeValue();
    };
    if (options.showIsInstanceMethodOnly) {
        cls->addInstanceMethod("showFilePickerFrom:",
                               [show](platform::RuntimeObject&, const platform::RuntimeArguments& arguments) {
                                   return show(arguments);
                               });
    } else {
        cls->addClassMethod("showFilePickerFrom:", show);
    }
    if (options.callbackHandlerWithoutImplementation) {
        // Lists the method with a null implementation, for callers that must tell a listed method
        // from a callable one.
        cls->addClassMethod("assetCallbackHandler:", nullptr);
    } else {
        cls->addClassMethod("assetCallbackHandler:", [weak](const platform::RuntimeArguments& arguments) {
            auto state = weak.lock();
            if (!state || arguments.empty()) return platform::RuntimeValue();
            // An argument that is not a block leaves the block kept earlier in place.
            if (const auto* block = arguments[0].get<platform::RuntimeBlock>()) {
                std::lock_guard lock(state->mutex);
                state->callback = *block;
            }
            return platform::RuntimeValue();
        });
    }
    platform::Runtime::shared().registerClass(std::move(cls));
}

FilePickerModuleStandIn::~FilePickerModuleStandIn() { platform::Runtime::shared().unregisterClass(kFilePickerClassName); }

std::vector<FilePickerModuleStandIn::Configuration> FilePickerModuleStandIn::configurations() const {
    std::lock_guard lock(state_->mutex);
    return state_->configurations;
}

std::vector<std::shared_ptr<platform::ViewController>> FilePickerModuleStandIn::presenters() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::shared_ptr<platform::ViewController>> presenters;
    // Expired entries are kept as null instead of being skipped, so index 1 still means the second
    // presentation even when the first controller is gone.
    for (const auto& presenter : state_->presenters) presenters.push_back(presenter.lock());
    return presenters;
}

std::shared_ptr<platform::ViewController> FilePickerModuleStandIn::picker() const {
    std::lock_guard lock(state_->mutex);
    return state_->picker;
}

bool FilePickerModuleStandIn::handBack(const std::string& script) {
    platform::RuntimeBlock callback;
    {
        std::lock_guard lock(state_->mutex);
        callback = state_->callback;
    }
    if (!callback) return false;
    callback(platform::RuntimeArguments{platform::RuntimeValue(script)});
    return true;
}

std::optional<std::string> FilePickerModuleStandIn::pick(const std::string& sourcePath, const std::string& name) {
    auto& files = platform::FileManager::defaultManager();
    const std::string folder = NSFileManager::assetsCachePath();
    if (!files.createDirectory(folder, true)) return std::nullopt;
    const std::string target = folder + "/" + name;
    // Clears an earlier pick of the same name so the copy goes to a free path. The result is
    // ignored because a first pick has nothing to remove. If the copy then fails, the earlier file
    // is already gone.
    files.removeItem(target);
    if (!files.copyItem(sourcePath, target)) return std::nullopt;
    return platform::URL::fileURL(target).absoluteString();
}

} // namespace kestrevane::testing
