#pragma once
// Checks that a text is a JavaScript program that parses, with Node's own parser
// (`node --check`), so that tests can hold the script texts the library builds to the real
// grammar. Node is a test dependency (scripts/install-deps.sh installs it).
//
// The text is written to a private temporary file, checked and removed; nothing of it is
// run. Any thread.
#include <string>

namespace kestrevane::testing {

struct JavaScriptSyntax {
    enum class Verdict {
        /// Node parsed the text.
        valid,
        /// Node refused it; `diagnostics` holds what it printed.
        invalid,
        /// The check could not run (no node program on the PATH, no temporary file);
        /// `diagnostics` says why. Neither valid nor invalid: a test expecting either fails.
        unavailable,
    };
    struct Outcome {
        Verdict verdict = Verdict::unavailable;
        std::string diagnostics;

        bool isValid() const { return verdict == Verdict::valid; }
    };

    static Outcome check(const std::string& text);
    /// The node program used ("node", else "nodejs", searched on the PATH); empty when none.
    static std::string nodeProgram();
};

/// "valid", "invalid" or "unavailable", for test messages.
std::string describe(JavaScriptSyntax::Verdict verdict);

} // namespace kestrevane::testing
