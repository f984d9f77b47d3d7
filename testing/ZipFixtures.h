#pragma once
// ZIP archives made on the spot for tests: good ones, damaged ones and hostile ones.
#include <cstddef>
#include <string>
#include <vector>

namespace kestrevane::testing {

struct ZipFixtureEntry {
    enum class Kind { file, directory, symlink };
    /// The name exactly as stored (absolute names and ".." are written as given).
    std::string name;
    /// A file's bytes, or a link's target.
    std::string contents;
    Kind kind = Kind::file;
    /// Deflate the bytes; false stores them as they are (so tests can find and damage them).
    bool compressed = true;
};

/// Writes an archive holding `entries`, in order, to `path`; false when libzip fails.
bool writeZipArchive(const std::string& path, const std::vector<ZipFixtureEntry>& entries);

/// Flips the bits of the first byte of the first occurrence of `needle` in the file (for a
/// stored entry this damages its data while its recorded CRC-32 stays); false when absent.
bool damageFileAt(const std::string& path, const std::string& needle);

/// Replaces every occurrence of `from` by `to` (of the same length) in the file, so that
/// an archive can hold what its writer refuses (two entries of one name); false when absent.
bool replaceEveryOccurrence(const std::string& path, const std::string& from, const std::string& to);

/// Cuts the file down to its first `size` bytes.
bool truncateFile(const std::string& path, std::size_t size);

} // namespace kestrevane::testing
