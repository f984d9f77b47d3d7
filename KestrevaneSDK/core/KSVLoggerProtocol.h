#pragma once
// A logger the host may install in place of the default one.
//
// The library calls `log` synchronously on whatever thread produced the record (main queue,
// network queue, cache and game queues), so an implementation must accept concurrent calls.
// `level` is read afresh for every record.
#include <vector>

#include "KestrevaneSDK/core/KSVLogLevel.h"
#include "KestrevaneSDK/core/KSVLogObject.h"

namespace kestrevane {

class KSVLoggerProtocol {
public:
    virtual ~KSVLoggerProtocol() = default;
    /// The categories this logger wants; `all` lets every category through.
    virtual std::vector<KSVLogLevel> level() const = 0;
    virtual void setLevel(std::vector<KSVLogLevel> levels) = 0;
    /// Consumes one record.
    virtual void log(const KSVLogObject& object) = 0;
};

} // namespace kestrevane
