#pragma once
// Set-up shared by the endpoint-operation tests: a started client with a session against the
// local backend, and a profiling service stand-in that records the timings the operations
// start and end ("timing:start:<kind>", "timing:end:key-<start kind>:<end kind>") in `events`, beside the
// completions the tests record ("done:…").
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/network/NetworkService.h"
#include "tests/network/NetworkTestSupport.h"

namespace kestrevane::testing {

class OperationTest : public NetworkBackendTest {
protected:
    void SetUp() override {
        NetworkBackendTest::SetUp();
        auto profiling = std::make_shared<ProfilingStub>();
        profiling->onStartTask = [this](int kind, std::optional<std::string>, double) {
            events.add("timing:start:" + std::to_string(kind));
            return std::optional<std::string>("key-" + std::to_string(kind));
        };
        profiling->onCompleteTask = [this](const std::string& key, double, int kind, std::optional<std::string>) {
            events.add("timing:end:" + key + ":" + std::to_string(kind));
        };
        profiling_.emplace(profiling);
    }
    void TearDown() override {
        NetworkBackendTest::TearDown();
        profiling_.reset();
    }

    /// Starts the library for "user-1" with a session "sess-ops", so requests go out at once.
    void startWithSession() {
        start(user("user-1"));
        giveSession("sess-ops");
    }

    /// The timing and completion entries, in order.
    std::vector<std::string> timeline() const {
        std::vector<std::string> out;
        for (const auto& entry : events.entries()) {
            if (entry.rfind("timing:", 0) == 0 || entry.rfind("done:", 0) == 0) out.push_back(entry);
        }
        return out;
    }

    /// A completion that records "done:<label>:ok" or "done:<label>:<error>" and counts calls.
    NetworkService::Completion recorder(const std::string& label, std::atomic<int>* calls = nullptr) {
        return [this, label, calls](NetworkResult result) {
            if (calls) ++*calls;
            events.add("done:" + label + ":" + (result.isSuccess() ? "ok" : description(result.error())));
        };
    }

private:
    std::optional<ScopedService<Profiling>> profiling_;
};

} // namespace kestrevane::testing
