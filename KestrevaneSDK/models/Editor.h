#pragma once
// The editor of user stories as the backend describes it: where its bundle's ZIP archive is.
// The bundle's name and version come from the archive's file name, which has the form
// "<name>_<version>.zip".
#include <string>

namespace kestrevane {

struct Editor {
    /// The address of the editor's archive, as the backend gives it.
    std::string zipURL;

    /// The first "_"-separated part of the archive's file name without its extension (the
    /// whole name when it holds no "_"); the MD5 text of `zipURL` when it is no URL.
    std::string name() const;
    /// The second part of that split; "v1" when there is none or `zipURL` is no URL.
    std::string version() const;
};

} // namespace kestrevane
