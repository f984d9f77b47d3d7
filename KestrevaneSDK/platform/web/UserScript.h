#pragma once
// A script a web view injects into the pages it loads.
#include <string>

namespace kestrevane::platform {

struct UserScript {
    enum class InjectionTime { atDocumentStart, atDocumentEnd };

    std::string source;
    InjectionTime injectionTime = InjectionTime::atDocumentEnd;
    bool forMainFrameOnly = true;

    friend bool operator==(const UserScript&, const UserScript&) = default;
};

} // namespace kestrevane::platform
