#pragma once
// The console of the UI layer: warnings the platform would log (a refused presentation, an
// unsatisfiable constraint install) go, in order, to the installed handler; with none
// installed they are written to standard error, as a console would show them. Main thread only.
#include <functional>
#include <string>

namespace kestrevane::platform {

class UIWarnings {
public:
    using Handler = std::function<void(const std::string& warning)>;

    static UIWarnings& shared();

    /// Hands `warning` to the handler, or writes it to standard error when there is none.
    void report(const std::string& warning) const;
    /// The handler told from now on; empty: none.
    void setHandler(Handler handler) { handler_ = std::move(handler); }

private:
    Handler handler_;
};

} // namespace kestrevane::platform
