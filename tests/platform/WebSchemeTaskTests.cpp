/*
 * Runs URLSchemeTask through sequences of handler calls and checks the state, violations and body
 * it ends up with. An accepted sequence is one response, then data chunks, then a finish, with a
 * failure allowed at any point before completion, and the calls must come from the main thread. A
 * call out of turn is recorded as a violation and otherwise has no effect, so a task can still
 * complete properly afterwards. The tests read the result from the snapshot returned by answer().
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "KestrevaneSDK/platform/web/URLSchemeTask.h"

using namespace kestrevane;
using namespace kestrevane::platform;

namespace {

using Kind = URLSchemeTaskViolation::Kind;
using Step = std::function<void(URLSchemeTask&)>;

// The result of make is dereferenced unchecked, so the text must be a valid URL.
URL url(const char* text) { return *URL::make(text); }
URLRequest request(const char* text) { return URLRequest(url(text)); }
// Builds an equal response on each call, which lets a test compare a stored response with a fresh
// one.
HTTPURLResponse okResponse() {
    return HTTPURLResponse::make(url("story-asset://a.woff2"), 200, {{"Content-Length", "2"}});
}
// Each step is a single call on the task, so a table row can spell out a handler's behaviour as a
// list. respond, send, finish and fail play the handler; stop plays the view that gives up on the
// request.
const Step respond = [](URLSchemeTask& t) { t.didReceive(okResponse()); };
const Step send = [](URLSchemeTask& t) { t.didReceive(dataFromString("ab")); };
const Step finish = [](URLSchemeTask& t) { t.didFinish(); };
const Step fail = [](URLSchemeTask& t) { t.didFailWithError({"FFCacheError", 1, "Valid URL not found"}); };
const Step stop = [](URLSchemeTask& t) { t.markStopped(); };

TEST(WebURLSchemeTask, EnforcesThePlatformRulesWithoutCrashing) {
    // Each row gives the calls, the final state, the violations in order and the number of
    // accepted chunks. In "data before response", the first send is refused and leaves
    // dataBeforeResponse with 0 chunks, then respond and finish are accepted and the state is
    // finished. In "finish without response", the refused finish leaves the task in started.
    const struct {
        const char* label;
        std::vector<Step> steps;
        URLSchemeTask::State state;
        std::vector<Kind> violations;
        std::size_t chunks;
    } cases[] = {
        {"response, data, data, finish", {respond, send, send, finish}, URLSchemeTask::State::finished, {}, 2},
        {"failure alone", {fail}, URLSchemeTask::State::failed, {}, 0},
        {"failure after data", {respond, send, fail}, URLSchemeTask::State::failed, {}, 1},
        {"data before response", {send, respond, finish}, URLSchemeTask::State::finished, {Kind::dataBeforeResponse}, 0},
        {"second response", {respond, respond, finish}, URLSchemeTask::State::finished, {Kind::secondResponse}, 0},
        {"finish without response", {finish}, URLSchemeTask::State::started, {Kind::finishBeforeResponse}, 0},
        {"calls after finish", {respond, finish, send, finish, fail},
         URLSchemeTask::State::finished,
         {Kind::callAfterCompletion, Kind::callAfterCompletion, Kind::callAfterCompletion}, 0},
        {"calls after failure", {fail, respond}, URLSchemeTask::State::failed, {Kind::callAfterCompletion}, 0},
        {"calls after stop", {respond, stop, send, finish}, URLSchemeTask::State::stopped,
         {Kind::callAfterStop, Kind::callAfterStop}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Declared before the task because the task's violation callback refers to it and must not
        // outlive it.
        std::vector<URLSchemeTaskViolation> sunk;
        URLSchemeTask task(request("story-asset://a.woff2"), [&](const URLSchemeTaskViolation& v) { sunk.push_back(v); });
        for (const auto& step : c.steps) step(task);
        const auto answer = task.answer();
        EXPECT_EQ(answer.state, c.state);
        EXPECT_EQ(answer.chunkSizes.size(), c.chunks);
        std::vector<Kind> kinds;
        for (const auto& v : answer.violations) kinds.push_back(v.kind);
        EXPECT_EQ(kinds, c.violations);
        // The callback and the stored list must report the same violations in the same order.
        EXPECT_EQ(sunk, answer.violations);
    }
}

TEST(WebURLSchemeTask, KeepsTheBytesOnlyWhenItCollectsThem) {
    // Larger than the two bytes of send, so the chunk sizes 2 and 3000 cannot be mixed up. Both
    // modes report these sizes and their sum of 3002; the bytes themselves are kept in collected
    // mode alone.
    const Data big(3000, 0x5a);
    for (const auto body : {URLSchemeTask::Body::counted, URLSchemeTask::Body::collected}) {
        const bool collects = body == URLSchemeTask::Body::collected;
        SCOPED_TRACE(collects ? "collected" : "counted");
        URLSchemeTask task(request("vod-asset://clip.mp4"), {}, body);
        respond(task);
        send(task);
        task.didReceive(big);
        finish(task);
        const auto answer = task.answer();
        EXPECT_EQ(answer.chunkSizes, (std::vector<std::size_t>{2, 3000}));
        EXPECT_EQ(answer.bodyLength(), 3002u);
        EXPECT_EQ(answer.chunks.size(), collects ? 2u : 0u);
        Data expected = collects ? dataFromString("ab") : Data{};
        if (collects) expected.insert(expected.end(), big.begin(), big.end());
        EXPECT_EQ(answer.body(), expected);
    }
}

TEST(WebURLSchemeTask, RefusesCallsFromOtherThreads) {
    URLSchemeTask task(request("vod-asset://clip.mp4"), {}, URLSchemeTask::Body::collected);
    // The thread is joined before anything is read, so its two calls are complete and their
    // violations have a fixed order.
    std::thread([&] {
        task.didReceive(okResponse());
        task.didFinish();
    }).join();
    // The refused calls left no trace in the state. Otherwise the response sent later from the
    // main thread would count as a second one.
    EXPECT_EQ(task.state(), URLSchemeTask::State::started);
    const auto violations = task.violations();
    ASSERT_EQ(violations.size(), 2u);
    EXPECT_EQ(violations[0].kind, Kind::callOffMainThread);
    EXPECT_EQ(violations[0].call, "didReceiveResponse");
    EXPECT_EQ(violations[1].call, "didFinish");
    // The same calls on the main thread are fine.
    respond(task);
    send(task);
    finish(task);
    EXPECT_EQ(task.answer().body(), dataFromString("ab"));
    EXPECT_EQ(task.answer().response, okResponse());
}

TEST(WebURLSchemeTask, StoppingCompletedTasksIsRefusedAndIdentitiesDiffer) {
    URLSchemeTask finished(request("story-asset://a"));
    respond(finished);
    finish(finished);
    // markStopped tells whether it changed the state: false for a finished task, and false again
    // for one already stopped.
    EXPECT_FALSE(finished.markStopped());
    URLSchemeTask open(request("story-asset://a"));
    EXPECT_TRUE(open.markStopped());
    EXPECT_FALSE(open.markStopped());
    // Both tasks carry the same URL, so the identifier has to come from the task and not from its
    // request.
    EXPECT_NE(finished.identifier(), open.identifier());
    EXPECT_EQ(open.request().url, url("story-asset://a"));
}

} // namespace
