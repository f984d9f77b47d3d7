/*
 * Keeps a process-wide table of classes by name and calls methods on objects by selector string. A
 * call through an object asks its class for the selector, climbs the superclass chain until an
 * entry turns up, then runs a copy of it. Each class guards its two method tables with its own
 * mutex, and the registry guards its name table with another, so methods can be added while other
 * threads look them up.
 */
#include "KestrevaneSDK/platform/runtime/Runtime.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "KestrevaneSDK/platform/runtime/RuntimeObject.h"

namespace kestrevane::platform {

// ---- classes ---------------------------------------------------------------------------------

struct RuntimeClass::Methods {
    std::mutex mutex_;
    std::map<std::string, ClassImplementation> classMethods_;
    std::map<std::string, InstanceImplementation> instanceMethods_;
};

RuntimeClass::RuntimeClass(std::string name, bool isObjectClass, std::shared_ptr<const RuntimeClass> superclass)
    : name_(std::move(name)),
      isObjectClass_(isObjectClass),
      superclass_(std::move(superclass)),
      methods_(new Methods()) {}

RuntimeClass::~RuntimeClass() = default;

bool RuntimeClass::isSubclassOf(const RuntimeClass& other) const {
    // Compares addresses, not names, and starts with the class itself. With C under B under A, C
    // against A tests C, B, A and gives true; A against C tests A alone and gives false.
    for (const RuntimeClass* cls = this; cls; cls = cls->superclass_.get()) {
        if (cls == &other) return true;
    }
    return false;
}

void RuntimeClass::addClassMethod(const std::string& selector, ClassImplementation implementation) {
    std::lock_guard lock(methods_->mutex_);
    methods_->classMethods_[selector] = std::move(implementation);
}

void RuntimeClass::addInstanceMethod(const std::string& selector, InstanceImplementation implementation) {
    std::lock_guard lock(methods_->mutex_);
    methods_->instanceMethods_[selector] = std::move(implementation);
}

// The nearest entry wins, so a subclass overrides what it inherits. The lock ends before the
// climb, so this lookup holds one class's mutex at a time.
std::optional<RuntimeClass::ClassImplementation> RuntimeClass::classMethod(const std::string& selector) const {
    {
        std::lock_guard lock(methods_->mutex_);
        if (auto found = methods_->classMethods_.find(selector); found != methods_->classMethods_.end()) return found->second;
    }
    return superclass_ ? superclass_->classMethod(selector) : std::nullopt;
}

std::optional<RuntimeClass::InstanceImplementation> RuntimeClass::instanceMethod(const std::string& selector) const {
    {
        std::lock_guard lock(methods_->mutex_);
        if (auto found = methods_->instanceMethods_.find(selector); found != methods_->instanceMethods_.end()) return found->second;
    }
    return superclass_ ? superclass_->instanceMethod(selector) : std::nullopt;
}

// ---- objects ---------------------------------------------------------------------------------

std::optional<RuntimeValue> RuntimeObject::valueForKey(const std::string&) const { return std::nullopt; }

bool RuntimeObject::isKindOfClass(const RuntimeClass& cls) const {
    auto own = runtimeClass();
    return own && own->isSubclassOf(cls);
}

std::optional<RuntimeValue> RuntimeObject::perform(const std::string& selector, const RuntimeArguments& arguments) {
    auto own = runtimeClass();
    if (!own) return std::nullopt;
    auto implementation = own->instanceMethod(selector);
    // An empty implementation counts as found and stops the climb, so it hides an inherited one
    // and ends here as no result.
    if (!implementation || !*implementation) return std::nullopt;
    // No method table is locked by now, so the implementation may add methods or perform further
    // selectors.
    return (*implementation)(*this, arguments);
}

// ---- registry --------------------------------------------------------------------------------

struct Runtime::Impl {
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<RuntimeClass>> classes_;
};

Runtime::Runtime() : impl_(new Impl()) {}
Runtime::~Runtime() = default;

Runtime& Runtime::shared() {
    // Never destroyed, so code running during static destruction can still use it.
    static auto& runtime = *new Runtime();
    return runtime;
}

void Runtime::registerClass(std::shared_ptr<RuntimeClass> cls) {
    if (!cls) return;
    std::lock_guard lock(impl_->mutex_);
    // A second class of the same name replaces the first in the table.
    impl_->classes_[cls->name()] = std::move(cls);
}

void Runtime::unregisterClass(const std::string& name) {
    std::lock_guard lock(impl_->mutex_);
    // Drops only the table's reference: pointers already handed out stay valid, and an unknown
    // name changes nothing.
    impl_->classes_.erase(name);
}

std::shared_ptr<RuntimeClass> Runtime::classFromString(const std::string& name) const {
    std::lock_guard lock(impl_->mutex_);
    auto found = impl_->classes_.find(name);
    return found == impl_->classes_.end() ? nullptr : found->second;
}

} // namespace kestrevane::platform
