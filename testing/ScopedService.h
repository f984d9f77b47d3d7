#pragma once
// Registers a test's own implementation of an area interface for the scope of a test and puts
// back what was registered before (nothing, when nothing was).
//
//     ScopedService<ReadingStatistics> statistics{std::make_shared<RecordingStatistics>()};
//     ScopedService<Profiling> none{nullptr};   // the fallback, as if nobody registered one
#include <memory>

#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane::testing {

template <class Interface>
class ScopedService {
public:
    explicit ScopedService(std::shared_ptr<Interface> implementation)
        : previous_(AreaService<Interface>::set(std::move(implementation))) {}
    ~ScopedService() { AreaService<Interface>::set(previous_); }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

    /// What was registered before this scope (nullptr when nothing was).
    const std::shared_ptr<Interface>& previous() const { return previous_; }

private:
    std::shared_ptr<Interface> previous_;
};

} // namespace kestrevane::testing
