#pragma once
// SHA-1 texts of game files, remembered per file identity so that checking a game that is
// already on disk costs one status read per file instead of reading and digesting it again.
//
// A remembered digest is used only while the file's device, inode, size and modification time
// are what they were when it was digested; a file replaced (new inode), rewritten (new time or
// size) or removed is read again. Thread-safe; the table lives for the process and holds one
// entry per path ever digested.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace kestrevane {

class GameFileDigests {
public:
    static GameFileDigests& shared();

    /// The lower-case hexadecimal SHA-1 of the regular file at `path`, or nothing when it is
    /// missing, not a regular file or cannot be read whole.
    std::optional<std::string> sha1(const std::string& path);
    /// True when the file at `path` exists, reads whole and its SHA-1 equals `expected` exactly.
    bool matches(const std::string& path, const std::string& expected);
    /// Forgets every remembered digest.
    void clear();

private:
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        double modificationDate = 0;
        bool operator==(const Identity&) const = default;
    };
    struct Entry {
        Identity identity;
        std::string sha1;
    };

    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

} // namespace kestrevane
