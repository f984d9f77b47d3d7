#pragma once
// The process's registry of classes known by name at run time: what an optional module that
// the host linked makes available, and what the library looks up without linking it.
//
// A module registers its classes when it is loaded (a host calls its set-up at start); the
// library only looks them up. An absent name means the module is not there. Thread-safe.
#include <memory>
#include <string>

#include "KestrevaneSDK/platform/foundation/PrivateState.h"
#include "KestrevaneSDK/platform/runtime/RuntimeClass.h"

namespace kestrevane::platform {

class Runtime {
public:
    static Runtime& shared();
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    /// Makes `cls` known under its name, replacing a class of the same name.
    void registerClass(std::shared_ptr<RuntimeClass> cls);
    /// Forgets the class of that name (a module unloaded); nothing when there is none.
    void unregisterClass(const std::string& name);
    /// The class of that name, or null.
    std::shared_ptr<RuntimeClass> classFromString(const std::string& name) const;

private:
    // The classes by name, behind their lock; defined in the source.
    struct Impl;
    PrivateState<Impl> impl_;
};

} // namespace kestrevane::platform
