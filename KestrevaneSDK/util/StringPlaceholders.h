#pragma once
// Placeholder substitution in content texts (slide, message and banner HTML, titles).
//
// A text placeholder is written "%" + name + "%"; an image placeholder "{{@placeholder:" +
// name + "}}". Names match exactly (case-sensitive, no trimming). The tables come from
// `PlaceholderTables::current()`, taken once per call; on a name present in both, the host's
// (local) value wins over the server's (default) one. Values are inserted as they are, and an
// inserted value is never searched again within the same placeholder's pass. Safe from any
// thread; the image pass tests file existence and touches nothing else.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KestrevaneSDK/util/PlaceholderTables.h"

namespace kestrevane {

/// Text placeholders substituted, then image placeholders (`imagesReplace`). With no text
/// placeholders at all, the text comes back unchanged and image tokens stay too.
std::string placehoildersReplace(std::string_view text);

/// `javaScriptString(placehoildersReplace(text))` appended to `out`. Where the tables allow (no
/// image placeholders, no "%" in a name or value, and so on), one pass over `text` escapes its
/// runs and the values straight into `out`: the substituted text is never written on its own.
void appendPlaceholdersReplacedJavaScriptString(std::string& out, std::string_view text);

/// Every image token whose image is in the least-recently-used cache replaced by the cached
/// file's absolute path. The cached file is named "{{@placeholder:" + MD5 of the URL text +
/// "}}." + the path extension of the URL's path (empty when it has none or the URL text does
/// not parse). A token whose file is missing stays unchanged.
std::string imagesReplace(std::string_view text);

/// The cached file name for an image placeholder's URL text (see `imagesReplace`).
std::string imagePlaceholderFileName(std::string_view urlText);

/// `placehoildersReplace` for many texts in a row (the titles of a list) with one snapshot of
/// the tables, taken when it is made. A text without an image token costs no file-system call,
/// and each image's cached file is looked for at most once for all the texts (so a file cached
/// meanwhile is seen by the next replacer). Not to be shared between threads.
class PlaceholderReplacer {
public:
    PlaceholderReplacer();
    explicit PlaceholderReplacer(PlaceholderTables tables);
    PlaceholderReplacer(const PlaceholderReplacer&) = delete;
    PlaceholderReplacer& operator=(const PlaceholderReplacer&) = delete;

    /// The same text as `placehoildersReplace(text)` with the replacer's tables.
    std::string operator()(std::string_view text);

private:
    PlaceholderTables tables_;
    /// The text table as views into `tables_`, sorted by name (the host's value on a name in
    /// both).
    std::vector<std::pair<std::string_view, std::string_view>> textTable_;
    /// The image table (the host's value on a name in both).
    PlaceholderTables::Table imageTable_;
    /// Per image name: the cached file's path, or nothing when it is not there; filled as
    /// tokens are met.
    std::map<std::string, std::optional<std::string>, std::less<>> imageFiles_;
    std::optional<std::string> folder_;
};

} // namespace kestrevane
