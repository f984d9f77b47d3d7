#pragma once
// How an action link reported through `onActionWith` was triggered: a slide element
// (`button`), a slide's swipe-up link (`swipe`), a game (`game`) or a tapped story cover's
// deep link (`deeplink`).
namespace kestrevane {

enum class ActionType { button, swipe, game, deeplink };

} // namespace kestrevane
