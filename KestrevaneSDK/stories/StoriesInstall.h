#pragma once
// Installs the story service into the entry object's slots (widget stories, removals of
// favorites, the single-story load a reader asks for). Safe to call more than once.
namespace kestrevane {

void installStoryServices();

} // namespace kestrevane
