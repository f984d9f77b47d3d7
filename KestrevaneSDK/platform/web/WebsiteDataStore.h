#pragma once
// Where a web view keeps cookies, storage and caches: on disk (the default) or only in memory.
namespace kestrevane::platform {

struct WebsiteDataStore {
    bool isPersistent = true;

    static WebsiteDataStore defaultDataStore() { return {true}; }
    static WebsiteDataStore nonPersistent() { return {false}; }

    friend bool operator==(const WebsiteDataStore&, const WebsiteDataStore&) = default;
};

} // namespace kestrevane::platform
