#pragma once
// Registers the statistics for the areas below: the reading statistics the entry object and
// the network client switch and close, the request timings, and the event, in-app message and
// banner queues the session opener arms. Safe to call more than once.
namespace kestrevane {

void installStatisticsServices();

} // namespace kestrevane
