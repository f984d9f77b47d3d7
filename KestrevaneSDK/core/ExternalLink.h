#pragma once
// Opening a link that a page, a story or a message hands to the system when the host has no
// action handler of its own: the readers, the lists and the entry object share this one road.
#include <string>

namespace kestrevane {

/// Makes a URL from `link` and asks the application to open it (no options, no completion):
/// web addresses and the host's own deep links alike ("myapp://promo/1"). Refused, with one
/// warning record at level `reader` naming `function` and `line`: text that is no URL, and
/// the schemes that would run or read something instead of opening it ("javascript", "data",
/// "file", "vbscript", in any letter case). True when the link was handed to the
/// application. Main thread.
bool openExternalLink(const std::string& link, const std::string& function, int line);

/// The same check without opening anything: true for a link `openExternalLink` would hand to
/// the application; false, with the same warning record, for one it would refuse. Pages check
/// the links of their content with it before they hand them on.
bool isOpenableLink(const std::string& link, const std::string& function, int line);

} // namespace kestrevane
