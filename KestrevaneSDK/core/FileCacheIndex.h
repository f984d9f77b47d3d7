#pragma once
// The index of the least-recently-used file cache: which files the cache folder holds, under
// which keys, most recently used first. The entry object, the story models and the network
// client record and look up their files through it; implemented by the caching area,
// registered at start-up.
//
// Not registered: nothing is recorded, every lookup finds nothing, removals do nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrevane {

class FileCacheIndex {
public:
    virtual ~FileCacheIndex() = default;

    /// Records a file just written into the cache folder: on top, dated now, replacing an
    /// entry with the same key. Any thread.
    virtual void add(const std::string& key, const std::string& linkKey, const std::string& fileName,
                     std::int64_t size) = 0;
    /// Marks the entry recorded under `key`, if there is one, as just used. Any thread.
    virtual void touch(const std::string& key) = 0;
    /// The file name recorded under `key`, or nothing; a found entry counts as just used.
    /// Any thread.
    virtual std::optional<std::string> fileName(const std::string& key) = 0;
    /// For each of `keys`, whether an entry is recorded under it; each found entry counts as
    /// just used. The same as asking `fileName` for each, in one step. Any thread.
    virtual std::vector<bool> recorded(const std::vector<std::string_view>& keys) {
        std::vector<bool> answers;
        answers.reserve(keys.size());
        for (const auto key : keys) answers.push_back(fileName(std::string(key)).has_value());
        return answers;
    }
    /// Forgets the entry recorded under `key`; its file stays. Any thread.
    virtual void forget(const std::string& key) = 0;
    /// For each entry whose file name satisfies `matching`: when its file exists, deletes the
    /// file and the entry (an entry whose file is gone stays). Any thread.
    virtual void removeFiles(const std::function<bool(const std::string& fileName)>& matching) = 0;
    /// Replaces the index with an empty one (the files are the caller's to remove).
    virtual void reset() = 0;

    static std::shared_ptr<FileCacheIndex> fallback();
};

} // namespace kestrevane
