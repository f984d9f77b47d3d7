#pragma once
// The contract of a panel icon view (the views shown by the reader's like, dislike,
// favourite, share and sound buttons and by close and refresh buttons). Adopted by views:
// `view()` is the view a button adds as its subview. Main thread only.
#include <memory>

#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane {

class IconViewProtocol {
public:
    struct State {
        bool selected = false;
        bool enabled = true;
    };

    virtual ~IconViewProtocol() = default;
    /// Shows `state` (selected image when selected and one exists; dimmed when disabled).
    virtual void update(State state) = 0;
    virtual bool isHighlighted() const = 0;
    virtual void setHighlighted(bool highlighted) = 0;
    /// The view itself.
    virtual std::shared_ptr<platform::View> view() = 0;
};

} // namespace kestrevane
