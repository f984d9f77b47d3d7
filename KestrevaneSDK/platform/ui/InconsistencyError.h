#pragma once
// Thrown where the platform raises an internal-inconsistency exception: a collection view's
// batch update whose counts do not add up, a cell dequeued with an unregistered reuse
// identifier, a data source that hands back a cell it did not dequeue, or scrolling to an
// index path that does not exist. `what()` carries the platform-like message.
#include <stdexcept>

namespace kestrevane::platform {

class InconsistencyError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

} // namespace kestrevane::platform
