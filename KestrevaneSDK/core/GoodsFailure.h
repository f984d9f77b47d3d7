#pragma once
// The failure side of the host's goods lookup: `refresh` makes the goods widget offer a
// refresh button, `close` closes the widget.
namespace kestrevane {

enum class GoodsFailure { refresh, close };

} // namespace kestrevane
