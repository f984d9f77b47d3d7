#pragma once
// A class an optional module makes known at run time: its name, whether it derives from the
// platform's root object class, its superclass, and its class and instance methods by
// selector.
//
// A selector may be listed with an empty implementation (a declared method nobody
// implemented); `classMethod`/`instanceMethod` then find the entry and `implementation`
// of it is empty. Lookups walk the superclass chain. Thread-safe: methods may be added while
// other threads look them up.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/PrivateState.h"
#include "KestrevaneSDK/platform/runtime/RuntimeValue.h"

namespace kestrevane::platform {

class RuntimeClass {
public:
    using ClassImplementation = std::function<RuntimeValue(const RuntimeArguments&)>;
    using InstanceImplementation = std::function<RuntimeValue(RuntimeObject& self, const RuntimeArguments&)>;

    /// `isObjectClass`: the class derives from the root object class (classes outside it are
    /// found by name but offer nothing to callers that need an object class).
    RuntimeClass(std::string name, bool isObjectClass = true, std::shared_ptr<const RuntimeClass> superclass = nullptr);
    ~RuntimeClass();
    RuntimeClass(const RuntimeClass&) = delete;
    RuntimeClass& operator=(const RuntimeClass&) = delete;

    const std::string& name() const { return name_; }
    bool isObjectClass() const { return isObjectClass_; }
    const std::shared_ptr<const RuntimeClass>& superclass() const { return superclass_; }
    /// True for this class and every class derived from it.
    bool isSubclassOf(const RuntimeClass& other) const;

    void addClassMethod(const std::string& selector, ClassImplementation implementation);
    void addInstanceMethod(const std::string& selector, InstanceImplementation implementation);

    /// The entry for `selector` (here or in a superclass), or nothing when the selector is not
    /// a method of the class. The entry's function may be empty (no implementation).
    std::optional<ClassImplementation> classMethod(const std::string& selector) const;
    std::optional<InstanceImplementation> instanceMethod(const std::string& selector) const;

private:
    std::string name_;
    bool isObjectClass_;
    std::shared_ptr<const RuntimeClass> superclass_;
    // The methods by selector, behind their lock; defined in the source.
    struct Methods;
    PrivateState<Methods> methods_;
};

} // namespace kestrevane::platform
