#pragma once
// Set-up of the story service tests: the library started against one local HTTPS backend
// (shared by the suite, routes cleared per test) with a session, a fresh entry object and
// network client per test, the content cache's favorite previews emptied, and a journal that
// records, with the main-queue turn each happened in, what the host and the caller see:
// notifications ("post:…"), failure events ("event:…"), log records ("log:…") and the
// completions the tests record ("done:…").
//
// Turns: turn 0 is the call itself. For a request that reaches the backend, turn 1 is the
// turn in which the network client hands the answer over; otherwise turn 1 is the first turn
// after the call. Each later turn runs what the turn before it queued.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/KSVLoggerProtocol.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/models/SimpleStory.h"
#include "KestrevaneSDK/models/Story.h"
#include "testing/LocalBackend.h"
#include "testing/ScopedService.h"
#include "testing/ServiceStubs.h"

namespace kestrevane::testing {

/// Entries "<turn> <what>" in the order they happened (any thread).
class TurnJournal {
public:
    void add(const std::string& what);
    std::vector<std::string> entries() const;
    void clear();

    /// Runs the main queue turn by turn until nothing is left, numbering turns from `first`.
    void pumpFrom(int first);
    int turn() const;
    void setTurn(int turn);

private:
    void queueMarker();
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
    int turn_ = 0;
};

/// A logger that keeps every record and writes those with an error text into the journal as
/// "log:<function>:<error>".
class JournalLogger : public KSVLoggerProtocol {
public:
    explicit JournalLogger(TurnJournal& journal) : journal_(journal) {}
    std::vector<KSVLogLevel> level() const override;
    void setLevel(std::vector<KSVLogLevel> levels) override;
    void log(const KSVLogObject& object) override;
    std::vector<KSVLogObject> records() const;

private:
    TurnJournal& journal_;
    mutable std::mutex mutex_;
    std::vector<KSVLogLevel> levels_{KSVLogLevel::all};
    std::vector<KSVLogObject> records_;
};

/// The network client's log line of a request whose connection the backend dropped, written
/// before the answer is handed over (turn 0), with "…" in place of the transport's own words.
extern const std::string kDroppedAnswerLog;
/// `entries` with the transport's own words after "connection lost: " left out, as in
/// `kDroppedAnswerLog`.
std::vector<std::string> withoutTransportWords(std::vector<std::string> entries);

class StoryServiceTest : public ::testing::Test {
public:
    /// A story decoded from `json`.
    static std::shared_ptr<Story> story(const std::string& json);
    /// The favorite previews the content cache keeps, and a way to set them.
    static std::vector<SimpleStory> previews();
    static void setPreviews(std::vector<SimpleStory> previews);
    static SimpleStory preview(const std::string& id);

protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    LocalBackend& backend() { return *backend_; }
    NetworkService& network() { return NetworkService::shared(); }

    /// The library started for "user-1" with a session, so requests go out at once.
    void startWithSession();
    /// Switches the reachability monitor's connection off.
    void goOffline();
    /// No service key: requests fail at once with `serviceKey`.
    void dropServiceKey();

    /// Runs `call` (turn 0); when `answered`, waits until the answer is handed to the main
    /// queue, runs `atHandOver` then (before the main queue has run anything for it) and numbers
    /// that turn 1; then runs every later turn.
    void runScenario(const std::function<void()>& call, bool answered,
                     const std::function<void()>& atHandOver = nullptr);


    TurnJournal journal;
    std::shared_ptr<JournalLogger> logger;
    std::vector<platform::Notification> posts;

private:
    static std::unique_ptr<LocalBackend> backend_;
    // Request timings are the network client's business; none is reported here.
    ScopedService<Profiling> noTimings_{std::make_shared<ProfilingStub>()};
    std::vector<platform::ObserverToken> observers_;
};

} // namespace kestrevane::testing
