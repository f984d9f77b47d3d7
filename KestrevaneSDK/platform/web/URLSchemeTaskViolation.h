#pragma once
// A call on a URL-scheme task that the platform forbids. The platform raises an exception;
// here the call is ignored and the violation recorded on the task.
#include <string>

namespace kestrevane::platform {

struct URLSchemeTaskViolation {
    enum class Kind {
        /// Bytes before any response.
        dataBeforeResponse,
        /// A response after a response.
        secondResponse,
        /// `didFinish` without a response.
        finishBeforeResponse,
        /// Any call after `didFinish` or `didFailWithError`.
        callAfterCompletion,
        /// Any call after the web view stopped the task.
        callAfterStop,
        /// Any call from a thread other than the main thread.
        callOffMainThread,
    };

    Kind kind;
    /// "didReceiveResponse", "didReceiveData", "didFinish" or "didFailWithError".
    std::string call;
    std::string message;

    friend bool operator==(const URLSchemeTaskViolation&, const URLSchemeTaskViolation&) = default;
};

} // namespace kestrevane::platform
