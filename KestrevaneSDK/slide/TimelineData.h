#pragma once
// One timeline report of a slide script: which slide (bar), where it stands and how long it
// lasts (both in milliseconds), and what to do.
#include "KestrevaneSDK/slide/TimelineAction.h"

namespace kestrevane {

struct TimelineData {
    int index = 0;
    double currentTime = 0;
    double duration = 0;
    TimelineAction action = TimelineAction::pause;

    bool operator==(const TimelineData&) const = default;
};

} // namespace kestrevane
