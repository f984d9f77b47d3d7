#pragma once
// Shared set-up of the story model tests: a temporary caches root with an empty
// least-recently-used registry, and helpers to put files into that cache.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KestrevaneSDK/models/JSONDecoding.h"

namespace kestrevane::testing {

/// Parses JSON text written in a test.
JSON json(const std::string& text);

/// The keys of an encoded object, in the order they were written.
std::vector<std::string> keysOf(const OrderedJSON& object);

/// A fresh caches root (and an empty cache registry) for each test; restores both after it.
class CacheFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// The least-recently-used cache folder inside the temporary root.
    static std::string cacheFolder();
    /// Writes `fileName` into the cache folder without recording it.
    static void writeCacheFile(const std::string& fileName, const std::string& contents = "x");
    /// Writes `fileName` into the cache folder and records it under `key`.
    static void cacheFile(const std::string& key, const std::string& fileName, const std::string& linkKey = "");
    /// Records `fileName` under `key` without writing a file.
    static void recordOnly(const std::string& key, const std::string& fileName, const std::string& linkKey = "");
    static bool cacheFileExists(const std::string& fileName);
    /// The keys the registry holds, most recently used first.
    static std::vector<std::string> registryKeys();

    std::filesystem::path root;
    std::string savedCachesRoot;
};

} // namespace kestrevane::testing
