#pragma once
// Progress of a queued request: created, perform (its request was built and sent), complete,
// failure.
namespace kestrevane {

enum class TaskState { created, perform, complete, failure };

} // namespace kestrevane
