/*
 * Turns typed C++ calls into run-time lookups by class name, selector and key, and unpacks the
 * loosely typed answers. Calls on a class go through callLottieClassMethod, while calls on a view
 * first pass lottieViewObject, which proves that the view belongs to the module. An answer that is
 * missing or of the wrong type becomes false, null or a default number, so callers need no error
 * handling. Nothing is cached: every call repeats its lookups.
 */
#include "KestrevaneSDK/games/LottieBridge.h"

#include <optional>
#include <string>
#include <utility>

#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/platform/runtime/Runtime.h"
#include "KestrevaneSDK/platform/runtime/RuntimeObject.h"

namespace kestrevane {

namespace {

using platform::RuntimeArguments;
using platform::RuntimeClass;
using platform::RuntimeObject;
using platform::RuntimeValue;

// A lookup of the module that failed: a warning of the set-up in the library's log, for the
// operation that needed it.
void lottieBridgeSay(const std::string& line, const std::string& operation, int sourceLine) {
    logWarning(KSVLogLevel::initializ, line, operation, sourceLine);
}

// An object class of that name, or null (said).
std::shared_ptr<RuntimeClass> lottieObjectClass(const char* name, const std::string& operation) {
    auto cls = platform::Runtime::shared().classFromString(name);
    if (!cls || !cls->isObjectClass()) {
        lottieBridgeSay("No lottieClass", operation, __LINE__);
        return nullptr;
    }
    return cls;
}

// Calls a class method of the class `className`; nothing when any lookup fails (said, for the
// operation of the selector's name).
std::optional<RuntimeValue> callLottieClassMethod(const char* className, const std::string& selector) {
    // The selector doubles as the operation name in the log: getLottieView is logged as
    // "getLottieView()".
    const std::string operation = selector + "()";
    auto cls = lottieObjectClass(className, operation);
    if (!cls) return std::nullopt;
    auto method = cls->classMethod(selector);
    if (!method) {
        lottieBridgeSay("No classMethod - " + selector, operation, __LINE__);
        return std::nullopt;
    }
    // A selector can be found and still have no function behind it. Calling an empty function
    // would throw, so this case is tested apart from the missing selector and has its own message.
    if (!*method) {
        lottieBridgeSay("No methodIMP", operation, __LINE__);
        return std::nullopt;
    }
    return (*method)(RuntimeArguments{});
}

// The view as an object of the module's view class, or null. Looks the class up quietly: a
// view that is not the module's is an ordinary case.
std::shared_ptr<RuntimeObject> lottieViewObject(const std::shared_ptr<platform::View>& view) {
    if (!view) return nullptr;
    auto cls = platform::Runtime::shared().classFromString(LottieBridge::viewClassName);
    if (!cls) return nullptr;
    // View and RuntimeObject are reached from one another by a dynamic cast, and the result shares
    // ownership with the view. A view that is no runtime object gives null here.
    auto object = std::dynamic_pointer_cast<RuntimeObject>(view);
    if (!object || !object->isKindOfClass(*cls)) return nullptr;
    return object;
}

// Calls an instance method of the module's view; false when the view or method is missing.
bool performOnLottieView(const std::shared_ptr<platform::View>& view, const std::string& selector,
                         const RuntimeArguments& arguments, const std::string& operation) {
    // A view that is not the module's ends here without a log line; only a missing method on a
    // real module view is logged.
    auto object = lottieViewObject(view);
    if (!object) return false;
    auto method = object->runtimeClass()->instanceMethod(selector);
    if (!method || !*method) {
        lottieBridgeSay("No methodIMP", operation, __LINE__);
        return false;
    }
    (*method)(*object, arguments);
    return true;
}

// The number held by the value, or `otherwise` when get finds no double in it.
double lottieNumber(const RuntimeValue& value, double otherwise) {
    if (auto number = value.get<double>()) return *number;
    return otherwise;
}

} // namespace

bool LottieBridge::isLottieConnected() {
    // This asks the view class, not the module class, so the answer is false whenever the view
    // class cannot be found.
    auto answer = callLottieClassMethod(viewClassName, "isLottieConnected");
    if (!answer) return false;
    auto flag = answer->get<bool>();
    return flag && *flag;
}

bool LottieBridge::isModuleConnected() {
    // The module class is tested first, and && stops there when it is missing: one warning is
    // logged and the view class is not looked up.
    return lottieObjectClass(moduleClassName, "isModuleConnected()") != nullptr && isLottieConnected();
}

std::shared_ptr<platform::View> LottieBridge::getLottieView() {
    auto answer = callLottieClassMethod(moduleClassName, "getLottieView");
    if (!answer) return nullptr;
    auto object = answer->get<std::shared_ptr<RuntimeObject>>();
    // Two different nulls are caught: the answer holds no object pointer at all, or it holds one
    // that is null.
    if (!object || !*object) return nullptr;
    return std::dynamic_pointer_cast<platform::View>(*object);
}

bool LottieBridge::isLottieView(const std::shared_ptr<platform::View>& view) { return lottieViewObject(view) != nullptr; }

bool LottieBridge::isAnimationLoaded(const std::shared_ptr<platform::View>& view) {
    auto object = lottieViewObject(view);
    if (!object) return false;
    auto value = object->valueForKey("isAnimationLoaded");
    if (!value) return false;
    auto flag = value->get<bool>();
    return flag && *flag;
}

void LottieBridge::setAnimationData(const std::shared_ptr<platform::View>& view, const Data& data,
                                    AnimationCompletion complete) {
    // The block owns the completion, because the module may call back after this function has
    // returned. Missing or mistyped arguments are replaced one by one: (true, 0, 60) arrives as
    // complete(true, 0, 60), a lone true as complete(true, 0, 0), and an empty list as
    // complete(false, 0, 0).
    platform::RuntimeBlock block = [complete = std::move(complete)](const RuntimeArguments& arguments) {
        if (!complete) return;
        const bool* loops = arguments.empty() ? nullptr : arguments[0].get<bool>();
        const double first = arguments.size() > 1 ? lottieNumber(arguments[1], 0) : 0;
        const double second = arguments.size() > 2 ? lottieNumber(arguments[2], 0) : 0;
        complete(loops && *loops, first, second);
    };
    // The arguments are matched by position, so the data must come before the block, as in the
    // selector.
    performOnLottieView(view, "setAnimationData:complete:", RuntimeArguments{RuntimeValue(data), RuntimeValue(block)},
                        "setAnimationData(_:data:complete:)");
}

double LottieBridge::endFrame(const std::shared_ptr<platform::View>& view) {
    constexpr double kDefaultEndFrame = 100;
    auto object = lottieViewObject(view);
    if (!object) return kDefaultEndFrame;
    auto value = object->valueForKey("endFrame");
    // The default covers both a key without a value and a value that is not a double.
    return value ? lottieNumber(*value, kDefaultEndFrame) : kDefaultEndFrame;
}

void LottieBridge::setCurrentFrame(const std::shared_ptr<platform::View>& view, double frame) {
    performOnLottieView(view, "setCurrentFrame:", RuntimeArguments{RuntimeValue(frame)}, "setCurrentFrame(_:frame:)");
}

void LottieBridge::play(const std::shared_ptr<platform::View>& view) { performOnLottieView(view, "play", {}, "play(_:)"); }

} // namespace kestrevane
