#pragma once
namespace kestrevane {

/// Registers the games area's services for the areas below it (the entry object's game
/// operations, the game instance data upload). Safe to call more than once.
void installGameServices();

} // namespace kestrevane
