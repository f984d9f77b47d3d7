#pragma once
// The engine's GLib context driven by the main queue's pump (see ForeignLoop.h): a turn
// prepares the context, sleeps on its descriptors (and its wake-up) no longer than the pump
// asked and the context's own timers allow, and dispatches what became ready.
#include <chrono>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/ForeignLoop.h"

typedef struct _GMainContext GMainContext;

namespace kestrevane::platform {

class GLibMainLoop final : public ForeignLoop {
public:
    explicit GLibMainLoop(GMainContext* context);
    void waitAndDispatch(std::chrono::steady_clock::time_point deadline) override;
    void wake() override;

private:
    GMainContext* context_;
    // GLib's poll records, reused from turn to turn.
    std::vector<unsigned char> records_;
};

} // namespace kestrevane::platform
