/*
 * Turns the weakly held members into owning pointers, in the order they were added, leaving out
 * expired ones and the recognizer that asks.
 */
#include "KestrevaneSDK/platform/ui/GestureArena.h"

#include "KestrevaneSDK/platform/ui/GestureRecognizer.h"

namespace kestrevane::platform {

std::vector<std::shared_ptr<GestureRecognizer>> GestureArena::others(const GestureRecognizer* r) const {
    std::vector<std::shared_ptr<GestureRecognizer>> list;
    for (const auto& w : members_)
        if (auto m = w.lock(); m && m.get() != r) list.push_back(m);
    return list;
}

} // namespace kestrevane::platform
