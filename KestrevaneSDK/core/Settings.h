#pragma once
// The host's user settings: who the user is (user id, signature, anonymous flag), the tags
// that filter feeds, messages and banners, the host's placeholders and the language.
//
// Tags: copies of a value share one lock, and each copy holds its own reference to a guarded
// tag array. Writing `tags` through a copy gives that copy a new array (other copies keep
// theirs); an in-place edit of the held array (`tagArray()`, the tag removal) is seen by every
// copy that still holds that array. Tags may be read and written from any thread; a reader
// sees either the whole old list or the whole new one. The other fields are plain values.
//
// Equality compares user id, signature, language and anonymous flag only: settings that
// differ only in tags or placeholders are equal.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrevane {

template <class T>
class AtomicArray;

class Settings {
public:
    using Table = std::map<std::string, std::string>;
    using TagArray = AtomicArray<std::string>;

    /// The user id an anonymous user gets.
    static constexpr const char* anonymousUserID = "KSV_ANONYMOUS";

    /// Anonymous settings discard `userID` and `sign` ("KSV_ANONYMOUS", no signature). Tags
    /// that fail the tag rule are dropped (one warning record per call), the rest keep their
    /// order.
    Settings(std::string userID, std::optional<std::string> sign, bool anonymous,
             std::vector<std::string> tags, std::optional<Table> placeholders = std::nullopt,
             std::optional<Table> imagesPlaceholders = std::nullopt,
             std::optional<std::string> lang = std::nullopt);

    std::string userID;
    std::optional<std::string> sign;

    Settings(const Settings& other);
    Settings& operator=(const Settings& other);
    Settings(Settings&& other);
    Settings& operator=(Settings&& other);
    ~Settings();

    /// A snapshot of the tags.
    std::vector<std::string> tags() const;
    /// Gives this value a new array holding exactly `tags` (no filtering on this path).
    void setTags(std::vector<std::string> tags);
    /// The tag array this value holds now (an edit in place is seen by every copy holding it).
    std::shared_ptr<TagArray> tagArray() const;

    const std::optional<Table>& placeholders() const { return placeholders_; }
    const std::optional<Table>& imagesPlaceholders() const { return imagesPlaceholders_; }
    const std::optional<std::string>& lang() const { return lang_; }
    bool anonymous() const { return anonymous_; }

    /// Same user id, signature, language and anonymity (tags and placeholders not compared).
    friend bool operator==(const Settings& a, const Settings& b);

private:
    // The lock is shared by all copies; it guards each copy's reference to its array.
    std::shared_ptr<std::mutex> tagLock_;
    std::shared_ptr<TagArray> localTags_;
    std::optional<Table> placeholders_;
    std::optional<Table> imagesPlaceholders_;
    std::optional<std::string> lang_;
    bool anonymous_ = false;
};

/// Equality of optional settings: both absent, or both present and equal.
/// Both absent, or both present and equal.
bool sameSettings(const std::optional<Settings>& a, const std::optional<Settings>& b);

} // namespace kestrevane
