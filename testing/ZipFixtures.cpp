/*
 * Builds ZIP archives with libzip and alters the raw bytes of finished files. The byte edits read
 * the whole file into memory, change it there and write it back at the same length, knowing
 * nothing of the ZIP layout, so recorded offsets and checksums stay as they were. Cutting a file
 * short works on the path directly.
 */
#include "testing/ZipFixtures.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <fstream>
#include <iterator>

namespace kestrevane::testing {

bool writeZipArchive(const std::string& path, const std::vector<ZipFixtureEntry>& entries) {
    if (entries.empty()) {
        // libzip writes no file for an empty archive: an end-of-central-directory record alone.
        std::string record("PK\x05\x06", 4);
        // With the 4 signature bytes this makes the record's 22 bytes; zeros give no entries, no
        // directory and no comment.
        record.append(18, '\0');
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(record.data(), static_cast<std::streamsize>(record.size()));
        return static_cast<bool>(out);
    }
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return false;
    for (const auto& entry : entries) {
        zip_int64_t index = -1;
        if (entry.kind == ZipFixtureEntry::Kind::directory) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // The buffer must outlive zip_close: `entries` does.
            zip_source_t* source = zip_source_buffer(archive, entry.contents.data(), entry.contents.size(), 0);
            if (!source) break;
            index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
            // libzip owns the source only once the add succeeds, so a refused one (a name already
            // present, say) is freed here. The break leaves the count short, which the check after
            // the loop turns into false.
            if (index < 0) {
                zip_source_free(source);
                break;
            }
            if (!entry.compressed) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
            if (entry.kind == ZipFixtureEntry::Kind::symlink)
                zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                                 static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
        }
        if (index < 0) {
            zip_discard(archive);
            return false;
        }
    }
    if (zip_get_num_entries(archive, 0) != static_cast<zip_int64_t>(entries.size())) {
        zip_discard(archive);
        return false;
    }
    return zip_close(archive) == 0;
}

bool damageFileAt(const std::string& path, const std::string& needle) {
    // Read in an inner scope, so that the input is closed before the same path is opened again and
    // emptied.
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    auto at = bytes.find(needle);
    if (at == std::string::npos) return false;
    // Every bit flips, so the byte is sure to differ: 0x41 becomes 0xBE.
    bytes[at] = static_cast<char>(~bytes[at]);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool replaceEveryOccurrence(const std::string& path, const std::string& from, const std::string& to) {
    // Equal lengths keep the archive's offsets true; an empty `from` would match without the
    // search ever moving on.
    if (from.size() != to.size() || from.empty()) return false;
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool found = false;
    // The search resumes after the bytes just written, so "aaa" with "aa" to "bb" gives "bba".
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
        bytes.replace(at, from.size(), to);
        found = true;
    }
    if (!found) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool truncateFile(const std::string& path, std::size_t size) {
    return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

} // namespace kestrevane::testing
