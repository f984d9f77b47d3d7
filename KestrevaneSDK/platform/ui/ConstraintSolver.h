#pragma once
// Applies active layout constraints to the direct subviews of a view (those with
// `translatesAutoresizingMaskIntoConstraints` off). Called by View::layoutIfNeeded; the rules
// are described in View.h.
namespace kestrevane::platform {

class View;

void resolveConstraints(View& superview);

} // namespace kestrevane::platform
