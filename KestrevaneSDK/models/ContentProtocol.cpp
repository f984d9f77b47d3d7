/*
 * Holds the accessors of ContentFields defined outside the class; the setters take their value by
 * copy or move and move it into the field.
 */
#include "KestrevaneSDK/models/ContentProtocol.h"

#include <utility>

namespace kestrevane {

std::string ContentFields::serverID() const { return serverID_; }

std::optional<std::string> ContentFields::layout() const { return layout_; }

void ContentFields::setLayout(std::optional<std::string> layout) { layout_ = std::move(layout); }

// Replaces the whole list, so references to single slides taken earlier no longer hold.
void ContentFields::setSlides(std::vector<Slide> slides) { slides_ = std::move(slides); }

} // namespace kestrevane
