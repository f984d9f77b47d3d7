/*
 * Holds one user's settings as plain fields plus a tag array reached through a shared pointer.
 * Construction filters the tags through the entry object and creates the lock; copies and moves
 * take over that lock together with a reference to the source's array. The lock covers reading or
 * replacing the reference, while the array's elements are read after it is released.
 */
#include "KestrevaneSDK/core/Settings.h"

#include <mutex>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/util/AtomicArray.h"

namespace kestrevane {

Settings::Settings(std::string userID, std::optional<std::string> sign, bool anonymous,
                   std::vector<std::string> tags, std::optional<Table> placeholders,
                   std::optional<Table> imagesPlaceholders, std::optional<std::string> lang)
    : userID(anonymous ? std::string(anonymousUserID) : std::move(userID)),
      sign(anonymous ? std::nullopt : std::move(sign)),
      placeholders_(std::move(placeholders)),
      imagesPlaceholders_(std::move(imagesPlaceholders)),
      lang_(std::move(lang)),
      anonymous_(anonymous) {
    auto filtered = Kestrevane::shared().filterTags(tags);
    tagLock_ = std::make_shared<std::mutex>();
    localTags_ = std::make_shared<TagArray>(std::move(filtered));
}

// Takes the array through tagArray(), so a setTags on the source from another thread cannot change
// the pointer in the middle of the copy.
Settings::Settings(const Settings& other)
    : userID(other.userID),
      sign(other.sign),
      tagLock_(other.tagLock_),
      localTags_(other.tagArray()),
      placeholders_(other.placeholders_),
      imagesPlaceholders_(other.imagesPlaceholders_),
      lang_(other.lang_),
      anonymous_(other.anonymous_) {}

Settings& Settings::operator=(const Settings& other) {
    if (this == &other) return *this;
    // Fetched before the guard below: once the lock is adopted both values use the same
    // non-recursive mutex, so calling tagArray() under that guard would deadlock.
    auto array = other.tagArray();
    userID = other.userID;
    sign = other.sign;
    placeholders_ = other.placeholders_;
    imagesPlaceholders_ = other.imagesPlaceholders_;
    lang_ = other.lang_;
    anonymous_ = other.anonymous_;
    // This value now shares the other's lock; its reference changes under that lock.
    tagLock_ = other.tagLock_;
    std::lock_guard guard(*tagLock_);
    localTags_ = std::move(array);
    return *this;
}

// A moved-from value stays usable: it keeps the lock and its array.
Settings::Settings(Settings&& other)
    : userID(std::move(other.userID)),
      sign(std::move(other.sign)),
      tagLock_(other.tagLock_),
      localTags_(other.tagArray()),
      placeholders_(std::move(other.placeholders_)),
      imagesPlaceholders_(std::move(other.imagesPlaceholders_)),
      lang_(std::move(other.lang_)),
      anonymous_(other.anonymous_) {}

// Copies instead of moving, so the source keeps its strings and tables, unlike after the move
// constructor.
Settings& Settings::operator=(Settings&& other) { return *this = static_cast<const Settings&>(other); }

std::shared_ptr<Settings::TagArray> Settings::tagArray() const {
    std::lock_guard guard(*tagLock_);
    return localTags_;
}

std::vector<std::string> Settings::tags() const {
    // The local pointer keeps this array alive if setTags swaps in another one before the elements
    // are copied.
    auto array = tagArray();
    return array ? array->allElements() : std::vector<std::string>{};
}

void Settings::setTags(std::vector<std::string> tags) {
    // Built before locking, so the lock is held just for the pointer swap.
    auto array = std::make_shared<TagArray>(std::move(tags));
    std::lock_guard guard(*tagLock_);
    localTags_ = std::move(array);
}

Settings::~Settings() = default;

bool operator==(const Settings& a, const Settings& b) {
    return a.userID == b.userID && a.sign == b.sign && a.lang_ == b.lang_ &&
           a.anonymous_ == b.anonymous_;
}

bool sameSettings(const std::optional<Settings>& a, const std::optional<Settings>& b) {
    if (!a || !b) return !a && !b;
    return *a == *b;
}

} // namespace kestrevane
