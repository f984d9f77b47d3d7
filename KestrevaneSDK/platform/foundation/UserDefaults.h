#pragma once
// User defaults: a small persistent dictionary of property-list values, one JSON file each.
//
// Contract:
// - Every change (`set`, `removeObject`) applies to memory at once and is written to the file
//   soon after on the defaults' own writer queue (changes in quick succession share one
//   write), so no caller waits for the disk. `synchronize()` makes that write on the calling
//   thread; a destroyed instance does so too, and its file is left alone afterwards. Writes
//   are atomic: a failure or a crash mid-write leaves the previous file complete, and a write
//   never replaces the file with values older than a write that finished before it. A failed
//   write keeps the change in memory, records `lastWriteError()` and is retried by the next
//   change or by `synchronize()`.
// - Reads answer from memory. `reload()` makes the pending write, then forgets memory and
//   reads the file again, as a new process would after a normal exit. A missing or unreadable
//   file reads as empty.
// - Safe from any thread. No call waits for the writer queue or an encoding: a write holds
//   the values' lock only to take them and, once encoded, to fold in the changes made
//   meanwhile (which wait beside them), and encodes and writes without it. One instance per
//   file: two instances on one file overwrite each other's changes.
//
// Names that cannot be C++ names: `bool(forKey:)` is `boolValue(key)`, `double(forKey:)` is
// `doubleValue(key)`.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/dispatch/DispatchQueue.h"
#include "KestrevaneSDK/platform/foundation/FileError.h"
#include "KestrevaneSDK/platform/foundation/PlistValue.h"
#include "KestrevaneSDK/platform/foundation/PrivateState.h"

namespace kestrevane::platform {

class UserDefaults {
public:
    /// The application's defaults, in `defaultStandardFilePath()` unless the host chose
    /// another file.
    static UserDefaults& standard();
    /// applicationSupportDirectory() + "/UserDefaults.json".
    static std::string defaultStandardFilePath();
    /// Keeps `standard()` in the file at `path` from now on: the pending write to the old file
    /// is made, then the new file is read. nullopt returns to the default path.
    static void setStandardFilePath(std::optional<std::string> path);

    /// Defaults kept in `filePath`; its folder is created on the first write.
    explicit UserDefaults(std::string filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    std::string filePath() const;

    /// The stored value, of whatever kind.
    std::optional<PlistValue> object(const std::string& key) const;
    /// Text; a stored number is given as its decimal text. nullopt for anything else.
    std::optional<std::string> string(const std::string& key) const;
    /// An array whose elements are all texts.
    std::optional<std::vector<std::string>> stringArray(const std::string& key) const;
    std::optional<PlistValue::Array> array(const std::string& key) const;
    std::optional<PlistValue::Dictionary> dictionary(const std::string& key) const;
    std::optional<Data> data(const std::string& key) const;
    /// An integer; a real is truncated, a Boolean is 0/1, a text is parsed; 0 otherwise.
    std::int64_t integer(const std::string& key) const;
    /// A real; an integer or Boolean converts, a text is parsed; 0 otherwise.
    double doubleValue(const std::string& key) const;
    /// true for true, a non-zero number, or the text "true"/"yes"/"1" (any case); else false.
    bool boolValue(const std::string& key) const;

    void set(PlistValue value, const std::string& key);
    void removeObject(const std::string& key);
    /// Every key and value.
    PlistValue::Dictionary dictionaryRepresentation() const;

    /// Makes the pending write on the calling thread (and retries one that failed); true when
    /// the file holds memory's state.
    bool synchronize();
    /// Makes the pending write, forgets what is still unsaved and reads the file again (a
    /// simulated restart).
    void reload();
    /// The error of the most recent failed write, cleared by the next successful one.
    std::optional<FileError> lastWriteError() const;
    /// Changes whenever memory is replaced by the file's contents (`reload`, a re-pointed
    /// standard file), so that a holder of values read earlier knows to read them again.
    std::uint64_t loadCount() const;

private:
    friend struct UserDefaultsTestAccess;
    /// Counts a change and schedules a write when none is scheduled (the values' lock held).
    void changedLocked();
    void setFilePath(std::string path);
    /// For tests: `hook` runs in every write once it took the values, before it encodes them
    /// (nullptr: none); `waitForWriter` returns when the writer queue ran what was queued.
    void setWhileEncoding(std::function<void()> hook);
    void waitForWriter();

    /// The writer queue, the file, the values and the write state; defined in the source.
    struct Impl;
    PrivateState<Impl> impl_;
};

} // namespace kestrevane::platform
