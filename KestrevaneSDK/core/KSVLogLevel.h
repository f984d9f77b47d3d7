#pragma once
// Categories of log records. A logger's level list names the categories it wants; `all` in
// that list lets every category through.
#include <optional>
#include <string>

namespace kestrevane {

enum class KSVLogLevel { all, initializ, network, reader, iam, banner, js, profiling, cache };

/// The console name of a level: its case name exactly ("initializ" has no final e).
std::string caseName(KSVLogLevel level);
/// The level of a case name; nullopt for any other text.
std::optional<KSVLogLevel> logLevelFromCaseName(const std::string& name);

} // namespace kestrevane
