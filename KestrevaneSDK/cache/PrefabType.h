#pragma once
// Which slides a caching task prepares: `start` the slides with index 0 or 1, `rest` every
// other slide. A task without a part counts as `rest`.
namespace kestrevane {

enum class PrefabType { start, rest };

} // namespace kestrevane
