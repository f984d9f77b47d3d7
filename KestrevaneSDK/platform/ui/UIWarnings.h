#pragma once
// The console of the UI layer: warnings the platform would log (a refused presentation, an
// unsatisfiable constraint install) go, in order, to the installed handler. None is installed
// by default: a headless host drops them. Main thread only.
#include <functional>
#include <string>

namespace kestrevane::platform {

class UIWarnings {
public:
    using Handler = std::function<void(const std::string& warning)>;

    static UIWarnings& shared();

    /// Hands `warning` to the handler, if any.
    void report(const std::string& warning) const {
        if (handler_) handler_(warning);
    }
    /// The handler told from now on; empty: none.
    void setHandler(Handler handler) { handler_ = std::move(handler); }

private:
    Handler handler_;
};

} // namespace kestrevane::platform
