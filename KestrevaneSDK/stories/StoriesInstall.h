#pragma once
// Registers the story service's requests for the entry object (widget stories, removals of
// favorites, the single-story load a reader asks for). Safe to call more than once.
namespace kestrevane {

void installStoryServices();

} // namespace kestrevane
