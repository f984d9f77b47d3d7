#pragma once
// The host event streams, named: a header that only hands events on (a handler's type) needs
// no more. Each stream is defined in KSVEvent.h, which a file that builds or reads events
// includes.
namespace kestrevane {

struct KSVEvent {
    KSVEvent() = delete;

    struct Story;
    struct Game;
    struct IAMessage;
    struct KSVBanner;
    struct Failure;
};

} // namespace kestrevane
