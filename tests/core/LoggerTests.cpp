#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/Logger.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "tests/core/CoreTestSupport.h"

namespace kestrevane::testing {
namespace {

class LoggerTest : public CoreTest {};

TEST_F(LoggerTest, ConsoleBlockHasTheExactLayout) {
    const double date = platform::Clock::shared().now() + 0.451;  // 09:30:00.451 UTC
    struct Case {
        KSVLogObject object;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"hello", std::nullopt, std::nullopt, std::nullopt, {KSVLogLevel::network, "sessionUpdate(_:)", 42}},
         "\n[KestrevaneSDK] -> [network] -> [09:30:00.451]:\n\tData: (sessionUpdate(_:) + 42\n\tMessage: hello"},
        {{std::nullopt, "careful", std::nullopt, std::nullopt, {KSVLogLevel::initializ, "filterTags(_:)", 7}},
         "\n[KestrevaneSDK] -> [initializ] -> [09:30:00.451]:\n\tData: (filterTags(_:) + 7\n\tWarning: careful"},
        {{"m", "w", "e", "curl -X GET", {KSVLogLevel::cache, "f()", 1}},
         "\n[KestrevaneSDK] -> [cache] -> [09:30:00.451]:\n\tData: (f() + 1\n\tMessage: m\n\tWarning: w"
         "\n\tError: e\ncurl -X GET"},
        {{"", std::nullopt, std::nullopt, std::nullopt, {KSVLogLevel::all, "g()", 0}},
         "\n[KestrevaneSDK] -> [all] -> [09:30:00.451]:\n\tData: (g() + 0\n\tMessage: "},
    };
    for (const auto& c : cases) EXPECT_EQ(Logger::consoleBlock(c.object, date), c.expected);
}

TEST_F(LoggerTest, DefaultLoggerWritesOneBlockWithTheClockTime) {
    std::vector<std::string> printed;
    Logger logger({KSVLogLevel::all}, [&](const std::string& text) { printed.push_back(text); });
    platform::MainQueue::shared().advance(3723.5);  // 10:32:03.500
    logger.log({"x", std::nullopt, std::nullopt, std::nullopt, {KSVLogLevel::js, "h()", 3}});
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], "\n[KestrevaneSDK] -> [js] -> [10:32:03.500]:\n\tData: (h() + 3\n\tMessage: x");
}

// What a standard stream of the process receives while the object lives.
class StreamCapture {
public:
    explicit StreamCapture(FILE* stream) : stream_(stream), file_(std::tmpfile()) {
        std::fflush(stream_);
        saved_ = ::dup(::fileno(stream_));
        if (file_) ::dup2(::fileno(file_), ::fileno(stream_));
    }
    ~StreamCapture() {
        restore();
        if (file_) std::fclose(file_);
    }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;
    std::string text() {
        restore();
        std::string read;
        if (!file_) return read;
        std::rewind(file_);
        char buffer[512];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) read.append(buffer, n);
        return read;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stream_);
        ::dup2(saved_, ::fileno(stream_));
        ::close(saved_);
        saved_ = -1;
    }
    FILE* stream_;
    FILE* file_;
    int saved_ = -1;
};

TEST_F(LoggerTest, TheDefaultLoggerWritesToStandardErrorNotToTheHostsOutput) {
    StreamCapture output(stdout);
    StreamCapture errors(stderr);
    Logger({KSVLogLevel::all}).log({"to the side", std::nullopt, std::nullopt, std::nullopt, {KSVLogLevel::network, "f()", 9}});
    const std::string written = errors.text();
    EXPECT_EQ(output.text(), "");
    EXPECT_NE(written.find("\n[KestrevaneSDK] -> [network] -> ["), std::string::npos) << written;
    EXPECT_NE(written.find("\n\tMessage: to the side\n"), std::string::npos) << written;
}

TEST_F(LoggerTest, DefaultLevelListLetsEveryLevelThrough) {
    auto levels = entry().logger()->level();
    EXPECT_EQ(levels, (std::vector<KSVLogLevel>{KSVLogLevel::all, KSVLogLevel::initializ, KSVLogLevel::network,
                                                 KSVLogLevel::profiling, KSVLogLevel::reader}));
}

TEST_F(LoggerTest, GateFollowsSwitchAndLevelList) {
    struct Case {
        std::vector<KSVLogLevel> levels;
        bool enabled;
        KSVLogLevel level;
        bool delivered;
    };
    const std::vector<Case> cases = {
        {{KSVLogLevel::network}, true, KSVLogLevel::network, true},
        {{KSVLogLevel::network}, true, KSVLogLevel::iam, false},
        {{}, true, KSVLogLevel::network, false},
        {{KSVLogLevel::all}, true, KSVLogLevel::cache, true},
        {{KSVLogLevel::all}, false, KSVLogLevel::cache, false},
        {{KSVLogLevel::reader, KSVLogLevel::js}, true, KSVLogLevel::js, true},
    };
    for (const auto& c : cases) {
        auto logger = recordLogs(c.levels);
        entry().isLoggingEnabled = c.enabled;
        logMessage(c.level, "text", "f()", 1);
        EXPECT_EQ(logger->records.size(), c.delivered ? 1u : 0u);
    }
}

TEST_F(LoggerTest, ServiceKeyNeverAppearsInARecord) {
    auto logger = recordLogs();
    start(std::nullopt);
    logIfEnabled(KSVLogLevel::network, "key service-key-0123456789 sent", std::nullopt, std::nullopt,
                 "curl -H 'Authorization: Bearer service-key-0123456789'", "f()", 1);
    ASSERT_EQ(logger->records.size(), 1u);
    EXPECT_EQ(*logger->records[0].message, "key ****6789 sent");
    EXPECT_EQ(*logger->records[0].cURL, "curl -H 'Authorization: Bearer ****6789'");
}

} // namespace
} // namespace kestrevane::testing
