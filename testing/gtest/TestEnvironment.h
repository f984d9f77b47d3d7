#pragma once
// What every test process sets up: the virtual clock starting at a fixed date, UTC as the
// local time zone, a scratch folder holding the caches root and the standard user defaults
// (removed at exit), fixed languages ("en-US") and region ("US"), a settable reachability
// monitor (online over wifi), the web-view driver's engine and the haptic recorder, the
// library's start-up wiring, and a clean main queue, clock and UI state (with the UI
// recorders) between tests.
namespace kestrevane::testing {

/// The virtual date every test starts at: 2026-03-02 09:30:00 UTC.
inline constexpr double kTestStartDate = 1772443800;

/// Installs the environment; called by the test main before any test runs.
void installTestEnvironment();

/// Drops queued main-queue work and timed work, and restarts the virtual clock at
/// kTestStartDate. Runs after every test; tests may call it too.
void resetTestEnvironment();

} // namespace kestrevane::testing
