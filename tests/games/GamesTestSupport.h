#pragma once
// Shared pieces of the games tests: a logger that keeps every record, valid game answers to
// break key by key, and helpers for game folders on disk.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/core/KSVLogObject.h"
#include "KestrevaneSDK/core/KSVLoggerProtocol.h"
#include "KestrevaneSDK/platform/foundation/Data.h"
#include "testing/LocalBackend.h"

namespace kestrevane::testing {

/// Keeps every record it is handed (any thread).
class GameLogRecorder : public KSVLoggerProtocol {
public:
    std::vector<KSVLogLevel> level() const override { return {KSVLogLevel::all}; }
    void setLevel(std::vector<KSVLogLevel>) override {}
    void log(const KSVLogObject& object) override;
    std::vector<KSVLogObject> records() const;
    /// The records written by `function`.
    std::vector<KSVLogObject> records(const std::string& function) const;

private:
    mutable std::mutex mutex_;
    std::vector<KSVLogObject> records_;
};

/// A launch answer with every key present (archive at `downloadUrl`).
nlohmann::json fullLaunchAnswer(const std::string& downloadUrl = "https://cdn.test/games/racer_build7.zip");
/// One preload entry with every key present.
nlohmann::json fullPreloadEntry(int id = 17, const std::string& downloadUrl = "https://cdn.test/games/racer_build7.zip");

/// Bytes of a text.
Data bytesOf(const std::string& text);
/// Writes a file (creating its folders); false on failure.
bool writeFileAt(const std::string& path, const std::string& contents);
/// The file's contents, or nothing when it cannot be read.
std::string readFileAt(const std::string& path);

/// An ordered, thread-safe list of what happened; each entry wakes a pumping wait.
class GameEvents {
public:
    void add(std::string entry);
    std::vector<std::string> entries() const;
    std::size_t count(const std::string& prefix) const;
    /// The entries that start with `prefix`, in order.
    std::vector<std::string> matching(const std::string& prefix) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

/// gzip of `text` (an answer whose decoded body is longer than its "Content-Length").
std::string gzipText(const std::string& text);

/// A started library (user "user-1", an open session) against a local HTTPS backend, with an
/// empty library folder and a recording logger.
class GameBackendTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Pumps the main queue until `predicate` holds (at most 10 s of real time).
    static bool waitFor(const std::function<bool()>& predicate, double seconds = 10);
    /// Pumps the main queue for a short real while (lets late work show up).
    static void settle(double seconds = 0.2);
    /// Requests the backend received for `path`.
    std::size_t hits(const std::string& path) const;
    /// The backend's address of `path`.
    std::string address(const std::string& path) const;

    LocalBackend backend;
    std::shared_ptr<GameLogRecorder> logger = std::make_shared<GameLogRecorder>();
};

} // namespace kestrevane::testing
