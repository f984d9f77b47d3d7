#pragma once
namespace kestrevane {

/// Registers the story lists' services for the areas below them (stack feeds). Safe to call
/// more than once.
void installListsServices();

} // namespace kestrevane
