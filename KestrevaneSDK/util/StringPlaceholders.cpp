#include "KestrevaneSDK/util/StringPlaceholders.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/util/Digests.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "KestrevaneSDK/util/PlaceholderTables.h"
#include "KestrevaneSDK/util/StringHelpers.h"
#include "KestrevaneSDK/util/TextReplace.h"

namespace kestrevane {

namespace {

PlaceholderTables::Table merged(const PlaceholderTables::Table& defaults,
                                const PlaceholderTables::Table& local) {
    PlaceholderTables::Table table = defaults;
    for (const auto& [name, value] : local) table[name] = value;
    return table;
}

// A text table as names and values seen in the caller's snapshot, sorted by name; on a name
// present in both, the host's value.
using Entry = std::pair<std::string_view, std::string_view>;
using TextTable = std::vector<Entry>;

TextTable textTable(const PlaceholderTables& tables) {
    const auto& defaults = tables.defaultPlaceholders;
    const auto& local = tables.localPlaceholders;
    TextTable table;
    table.reserve(defaults.size() + local.size());
    auto server = defaults.begin();
    auto host = local.begin();
    while (server != defaults.end() || host != local.end()) {
        if (host == local.end() || (server != defaults.end() && server->first < host->first)) {
            table.emplace_back(server->first, server->second);
            ++server;
            continue;
        }
        if (server != defaults.end() && server->first == host->first) ++server;
        table.emplace_back(host->first, host->second);
        ++host;
    }
    return table;
}

const std::string_view* valueOf(const TextTable& table, std::string_view name) {
    const auto found = std::lower_bound(table.begin(), table.end(), name,
                                        [](const Entry& entry, std::string_view key) { return entry.first < key; });
    return found != table.end() && found->first == name ? &found->second : nullptr;
}

// One pass per name, in name order: each pass searches the text the earlier ones left.
std::string passPerName(std::string_view text, const TextTable& table) {
    std::string result(text);
    for (const auto& [name, value] : table) {
        std::string token;
        token.reserve(name.size() + 2);
        token.append("%").append(name).append("%");
        result = replacingOccurrences(result, token, value);
    }
    return result;
}

// Whether one pass over the text can stand for the passes per name with this table. Without a
// "%" in a name or a value, the passes only ever find the tokens the text holds, unless a value
// together with the text around it completes a longer name (a name holding a value: an empty
// value is held by every name) or two tokens share a "%" (seen by the pass itself).
bool onePassFits(const TextTable& table, std::size_t& longestName) {
    longestName = 0;
    for (const auto& [name, value] : table) {
        if (name.find('%') != std::string_view::npos || value.find('%') != std::string_view::npos) return false;
        longestName = std::max(longestName, name.size());
    }
    for (const auto& entry : table) {
        const std::string_view value = entry.second;
        if (value.size() > longestName) continue;
        for (const auto& other : table) {
            if (other.first.size() >= value.size() && other.first.find(value) != std::string_view::npos) return false;
        }
    }
    return true;
}

// The substituted text as its pieces in order (runs of `text` and values), from one pass over
// `text`; nothing when only the passes per name give the right text.
std::optional<std::vector<std::string_view>> substitutedPieces(std::string_view text, const TextTable& table) {
    std::size_t longestName = 0;
    if (!onePassFits(table, longestName)) return std::nullopt;
    auto lookUp = [&](std::size_t open, std::size_t close) -> const std::string_view* {
        if (close - open - 1 > longestName) return nullptr;
        return valueOf(table, text.substr(open + 1, close - open - 1));
    };
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    std::size_t open = text.find('%');
    while (open != std::string_view::npos) {
        const std::size_t close = text.find('%', open + 1);
        if (close == std::string_view::npos) break;
        const std::string_view* value = lookUp(open, close);
        if (value == nullptr) {
            open = close;
            continue;
        }
        const std::size_t next = text.find('%', close + 1);
        // "%a%b%": which token wins depends on the order of the names.
        if (next != std::string_view::npos && lookUp(close, next) != nullptr) return std::nullopt;
        pieces.push_back(text.substr(from, open - from));
        pieces.push_back(*value);
        from = close + 1;
        open = next;
    }
    pieces.push_back(text.substr(from));
    return pieces;
}

std::string joined(const std::vector<std::string_view>& pieces) {
    std::size_t size = 0;
    for (std::string_view piece : pieces) size += piece.size();
    std::string text;
    text.reserve(size);
    for (std::string_view piece : pieces) text.append(piece);
    return text;
}

std::string textReplaced(std::string_view text, const TextTable& table) {
    if (const auto pieces = substitutedPieces(text, table)) return joined(*pieces);
    return passPerName(text, table);
}

constexpr std::string_view kImageTokenOpen = "{{@placeholder:";

// The cached file of the image placeholder `urlText` in `folder`, when it is there.
std::optional<std::string> cachedImageFile(const std::string& folder, std::string_view urlText) {
    // The extension is decoded from the URL: "%2F" or "%00" in it names no cached file.
    const std::string fileName = imagePlaceholderFileName(urlText);
    if (!isSafePathComponent(fileName)) return std::nullopt;
    std::string file = appendingPathComponent(folder, fileName);
    if (!platform::FileManager::defaultManager().fileExists(file)) return std::nullopt;
    return file;
}

// The image pass over `text` with the merged image table `table`. `fileOf(name, urlText)`
// gives the cached file of a token's image; it is asked only for tokens the text holds (the
// cache folder is worked out by the caller only then).
template <class FileOf>
std::string imagesReplace(std::string text, const PlaceholderTables::Table& table, FileOf&& fileOf) {
    // Most texts hold no image token: no table walk, no file-system call.
    if (text.find(kImageTokenOpen) == std::string::npos) return text;
    std::string result = std::move(text);
    for (const auto& [name, urlText] : table) {
        std::string token;
        token.reserve(kImageTokenOpen.size() + name.size() + 2);
        token.append(kImageTokenOpen).append(name).append("}}");
        if (result.find(token) == std::string::npos) continue;
        const std::optional<std::string> file = fileOf(name, urlText);
        if (!file) continue;
        result = replacingOccurrences(result, token, *file);
    }
    return result;
}

// The image pass over `text` with the image tables of `tables`.
std::string imagesReplace(std::string text, const PlaceholderTables& tables) {
    if (tables.defaultImagesPlaceholders.empty() && tables.localImagesPlaceholders.empty()) return text;
    if (text.find(kImageTokenOpen) == std::string::npos) return text;
    const auto table = merged(tables.defaultImagesPlaceholders, tables.localImagesPlaceholders);
    std::optional<std::string> folder;
    return imagesReplace(std::move(text), table, [&folder](const std::string&, const std::string& urlText) {
        if (!folder) folder = NSFileManager::LRUCachePath();
        return cachedImageFile(*folder, urlText);
    });
}

// Whether a run of non-ASCII bytes would span two pieces: escaping decodes such a run whole.
bool runSpansPieces(const std::vector<std::string_view>& pieces) {
    bool lastWide = false;
    for (std::string_view piece : pieces) {
        if (piece.empty()) continue;
        if (lastWide && static_cast<unsigned char>(piece.front()) >= 0x80) return true;
        lastWide = static_cast<unsigned char>(piece.back()) >= 0x80;
    }
    return false;
}

} // namespace

std::string imagePlaceholderFileName(std::string_view urlText) {
    // Parsed as the resource downloads parse it, so that both name the same file.
    const auto url = platform::URL::make(urlText);
    const std::string extension = url ? url->pathExtension() : std::string();
    return "{{@placeholder:" + MD5(urlText) + "}}." + extension;
}

std::string placehoildersReplace(std::string_view text) {
    const PlaceholderTables tables = PlaceholderTables::current();
    const TextTable table = textTable(tables);
    if (table.empty()) return std::string(text);
    return imagesReplace(textReplaced(text, table), tables);
}

void appendPlaceholdersReplacedJavaScriptString(std::string& out, std::string_view text) {
    const PlaceholderTables tables = PlaceholderTables::current();
    const TextTable table = textTable(tables);
    if (table.empty()) {
        appendJavaScriptString(out, text);
        return;
    }
    const bool images = !tables.defaultImagesPlaceholders.empty() || !tables.localImagesPlaceholders.empty();
    const auto pieces = images ? std::nullopt : substitutedPieces(text, table);
    if (!pieces || runSpansPieces(*pieces)) {
        appendJavaScriptString(out, imagesReplace(textReplaced(text, table), tables));
        return;
    }
    // The text is escaped straight from its runs and the values: the substituted HTML is
    // never written on its own.
    std::size_t size = 0;
    for (std::string_view piece : *pieces) size += piece.size();
    out.reserve(out.size() + size + size / 8 + 2);
    for (std::string_view piece : *pieces) appendJavaScriptString(out, piece);
}

std::string imagesReplace(std::string_view text) { return imagesReplace(std::string(text), PlaceholderTables::current()); }

// ---- many texts ------------------------------------------------------------------------------

PlaceholderReplacer::PlaceholderReplacer() : PlaceholderReplacer(PlaceholderTables::current()) {}

PlaceholderReplacer::PlaceholderReplacer(PlaceholderTables tables) : tables_(std::move(tables)) {
    textTable_ = textTable(tables_);
    imageTable_ = merged(tables_.defaultImagesPlaceholders, tables_.localImagesPlaceholders);
}

std::string PlaceholderReplacer::operator()(std::string_view text) {
    if (textTable_.empty()) return std::string(text);
    std::string replaced = textReplaced(text, textTable_);
    if (imageTable_.empty()) return replaced;
    return imagesReplace(std::move(replaced), imageTable_, [this](const std::string& name, const std::string& urlText) {
        auto known = imageFiles_.find(name);
        if (known == imageFiles_.end()) {
            if (!folder_) folder_ = NSFileManager::LRUCachePath();
            known = imageFiles_.emplace(name, cachedImageFile(*folder_, urlText)).first;
        }
        return known->second;
    });
}

} // namespace kestrevane
