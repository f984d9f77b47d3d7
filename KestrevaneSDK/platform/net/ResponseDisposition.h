#pragma once
// How a delegate answers the response of a delegate-driven data task: go on receiving the
// body, or cancel the task (it then completes with `URLError::Code::cancelled`).
namespace kestrevane::platform {

enum class ResponseDisposition {
    cancel = 0,
    allow = 1,
};

inline int rawValue(ResponseDisposition disposition) { return static_cast<int>(disposition); }

} // namespace kestrevane::platform
