#pragma once
namespace kestrevane {

/// Registers the story lists' services for the areas below them (stack feeds) and makes every
/// flow layout made from now on mirror in right-to-left layouts. Safe to call more than once.
void installListsServices();

} // namespace kestrevane
