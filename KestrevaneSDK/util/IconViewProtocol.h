#pragma once
// The contract of a panel icon view: the view a panel button (like, dislike, favourite,
// share, sound) or a close or refresh button shows, which the host may replace with its own.
// Only views adopt it: `view()` is the adopting view itself, which the button adds as its
// subview and pins to its edges. Main thread only.
#include <memory>

#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane {

class IconViewProtocol {
public:
    /// The state a button shows.
    struct State {
        bool selected = false;
        bool enabled = true;
    };

    virtual ~IconViewProtocol() = default;
    /// Makes the view show `state`.
    virtual void update(State state) = 0;
    virtual bool isHighlighted() const = 0;
    virtual void setHighlighted(bool highlighted) = 0;
    /// The adopting view itself.
    virtual std::shared_ptr<platform::View> view() = 0;
};

} // namespace kestrevane
