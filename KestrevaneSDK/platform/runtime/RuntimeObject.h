#pragma once
// An instance of a class known at run time. Objects of optional modules derive from this
// (a module's view derives from both platform::View and RuntimeObject).
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/runtime/RuntimeClass.h"
#include "KestrevaneSDK/platform/runtime/RuntimeValue.h"

namespace kestrevane::platform {

class RuntimeObject {
public:
    virtual ~RuntimeObject() = default;

    /// The object's class; never null.
    virtual std::shared_ptr<const RuntimeClass> runtimeClass() const = 0;
    /// The value the object keeps under `key`, or nothing when it knows no such key.
    virtual std::optional<RuntimeValue> valueForKey(const std::string& key) const;

    /// True when the object's class is `cls` or derives from it.
    bool isKindOfClass(const RuntimeClass& cls) const;
    /// Calls the instance method `selector` of the object's class with `arguments`; nothing
    /// when the class has no such method or no implementation for it.
    std::optional<RuntimeValue> perform(const std::string& selector, const RuntimeArguments& arguments = {});
};

} // namespace kestrevane::platform
