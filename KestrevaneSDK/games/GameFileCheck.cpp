/*
 * Ties an unpacked game folder to its archive through a text record and later tests the files
 * against it. `recordArchive` hashes the files it finds and writes their digests; `check` reads
 * them back through `recordedFiles` and hashes the files again. Recording compares nothing, so it
 * must directly follow an unpacking whose archive matched, before anything else changes the
 * folder. The record's first line holds the archive's size and SHA-1, so a game that states
 * another archive finds no usable record. Parsing is strict: one malformed line discards the whole
 * record.
 */
#include "KestrevaneSDK/games/GameFileCheck.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "KestrevaneSDK/games/GameFileDigests.h"
#include "KestrevaneSDK/games/GameFileManager.h"
#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/util/NSFileManager.h"

namespace kestrevane {

namespace {

// The record is text, one line each:
//   archive <size> <sha1>
//   <sha1> <relative path as lower-case hexadecimal bytes>
// Paths are written as hexadecimal so that any byte an archive entry's name holds survives.

using RecordedFiles = std::vector<std::pair<std::string, std::string>>; // relative path, SHA-1

// Lower case only: `hexValue` gives -1 for "A", so a record line with upper-case digits is
// rejected.
constexpr std::string_view kHexDigits = "0123456789abcdef";

std::string recordPath(const std::string& folder) {
    return appendingPathComponent(folder, GameFileCheck::recordFileName);
}

// Must hold before `*game.zipSize` and `*game.zipSHA` are read; `recordArchive` and `check` both
// test it before going further.
bool archiveDigestStated(const Game& game) { return game.zipSize.has_value() && game.zipSHA.has_value(); }

std::string hexOf(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    // The bytes are taken as unsigned so that the shift gives an index from 0 to 15: 0xe9 becomes
    // "e9", where a negative `char` would index out of range.
    for (unsigned char byte : bytes) {
        text.push_back(kHexDigits[byte >> 4]);
        text.push_back(kHexDigits[byte & 0x0f]);
    }
    return text;
}

int hexValue(char digit) {
    const auto at = kHexDigits.find(digit);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The reverse of `hexOf`: "2e6a" gives ".j". Empty text, an odd length or a foreign digit gives
// nothing, so a damaged name is never half decoded.
std::optional<std::string> bytesOfHex(std::string_view text) {
    if (text.empty() || text.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t at = 0; at < text.size(); at += 2) {
        const int high = hexValue(text[at]);
        const int low = hexValue(text[at + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

bool isSHA1Text(std::string_view text) {
    if (text.size() != 40) return false;
    for (char digit : text)
        if (hexValue(digit) < 0) return false;
    return true;
}

// The files the record of `folder` names, when it records the archive `game` states.
std::optional<RecordedFiles> recordedFiles(const Game& game, const std::string& folder) {
    auto& files = platform::FileManager::defaultManager();
    const std::string path = recordPath(folder);
    // Type and size are tested before the contents are loaded, so an oversized record is never
    // read into memory.
    const auto attributes = files.attributesOfItem(path);
    if (attributes.isFailure() || attributes.value().type != platform::FileType::regular ||
        attributes.value().size > GameFileCheck::maxRecordBytes) {
        return std::nullopt;
    }
    const auto contents = files.contents(path);
    if (contents.isFailure()) return std::nullopt;
    const Data& data = contents.value();
    // The view points into `contents`, so names and digests are copied into strings before they
    // are returned.
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());

    // The newline is part of the comparison, so a stated digest that is merely the beginning of
    // the recorded one does not match. A text shorter than the header fails too.
    const std::string header = "archive " + std::to_string(*game.zipSize) + " " + *game.zipSHA + "\n";
    if (text.substr(0, header.size()) != header) return std::nullopt;
    RecordedFiles recorded;
    std::size_t start = header.size();
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) return std::nullopt; // cut short
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // 40 digits, a space and at least one more character make 42. A line of exactly 42 still
        // fails in `bytesOfHex`, which needs digit pairs, so the shortest accepted line has 43.
        if (line.size() < 42 || line[40] != ' ' || !isSHA1Text(line.substr(0, 40))) return std::nullopt;
        auto name = bytesOfHex(line.substr(41));
        if (!name) return std::nullopt;
        recorded.emplace_back(std::move(*name), std::string(line.substr(0, 40)));
    }
    return recorded;
}

} // namespace

bool GameFileCheck::listsCodeDigest(const Game& game) {
    return archiveDigestStated(game) || (game.archiveResources && !game.archiveResources->empty());
}

bool GameFileCheck::recordArchive(const Game& game) {
    auto& files = platform::FileManager::defaultManager();
    const std::string folder = GameFileManager::gameFolderPath(game);
    const std::string path = recordPath(folder);
    // The old record goes first, so that no early return below leaves one describing earlier
    // files.
    if (files.fileExists(path)) files.removeItem(path);
    if (!archiveDigestStated(game)) return false;

    std::string text = "archive " + std::to_string(*game.zipSize) + " " + *game.zipSHA + "\n";
    // Kept apart from the result of `enumerate`, because returning false from the callback is only
    // how it stops the walk.
    bool complete = true;
    const bool walked = files.enumerate(folder, [&](const std::string& relative, const platform::FileAttributes& found) {
        // Folders get no line, so an empty folder leaves no trace in the record.
        if (found.type == platform::FileType::directory) return true;
        // An unpacked archive holds files and folders only; anything else is not vouched for.
        if (found.type != platform::FileType::regular) {
            complete = false;
            return false;
        }
        // The whole relative path is compared, so only the record at the top is skipped; a file of
        // that name in a subfolder is recorded like any other.
        if (relative == recordFileName) return true;
        const auto digest = GameFileDigests::shared().sha1(appendingPathComponent(folder, relative));
        if (!digest) {
            complete = false;
            return false;
        }
        // The digest comes first because its width is fixed: the reader splits each line at column
        // 40 without searching.
        text += *digest + " " + hexOf(relative) + "\n";
        return true;
    });
    if (!walked || !complete) return false;
    return files.writeData(Data(text.begin(), text.end()), path, true);
}

// Stops at the first mismatch. Listed archive items and resources are tested before the record, so
// a wrong file among them gives `mismatch` even when the record is absent.
GameFileCheck::Verdict GameFileCheck::check(const Game& game) {
    const std::string folder = GameFileManager::gameFolderPath(game);
    auto& digests = GameFileDigests::shared();
    std::set<std::string> checked;
    if (game.archiveResources) {
        for (const auto& item : *game.archiveResources) {
            const auto path = GameFileManager::archiveItemPath(folder, item.item);
            // An item whose name yields no path inside the folder is a mismatch, unlike a resource
            // key without a path, which is passed over below.
            if (!path || !digests.matches(*path, item.sha1)) return Verdict::mismatch;
            checked.insert(*path);
        }
    }
    if (game.resources) {
        for (const auto& resource : *game.resources) {
            if (!resource.key || !resource.sha1) continue;
            // A key that is no file name is never fetched, so it is not looked for either.
            const auto path = GameFileManager::resourceFilePath(game, *resource.key);
            if (path && !digests.matches(*path, *resource.sha1)) return Verdict::mismatch;
        }
    }
    // A game that lists no digests at all also ends here with `passed`; `listsCodeDigest` tells
    // that case apart.
    if (!archiveDigestStated(game)) return Verdict::passed;
    const auto recorded = recordedFiles(game, folder);
    if (!recorded) return Verdict::archiveUnknown;
    for (const auto& [name, sha1] : *recorded) {
        const auto path = GameFileManager::archiveItemPath(folder, name);
        if (!path) return Verdict::mismatch;
        // These files already matched the digest the game lists, which takes precedence over the
        // recorded one.
        if (checked.count(*path) != 0) continue;
        if (!digests.matches(*path, sha1)) return Verdict::mismatch;
    }
    return Verdict::passed;
}

} // namespace kestrevane
