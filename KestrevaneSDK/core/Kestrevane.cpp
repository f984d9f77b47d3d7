/*
 * Holds the process-wide entry object and the host settings it carries: event handlers, icons,
 * logger, placeholder tables and flags. `shared()` installs the area services and then creates the
 * first instance; `setShared()` swaps in another and retires the old one. Setters store a value
 * here and, where another area needs it, pass it on to the network client, the statistics service
 * or a notification. The placeholder and option tables are also copied into tables guarded by one
 * mutex, and the logger has a mutex of its own.
 */
#include "KestrevaneSDK/core/Kestrevane.h"

#include <mutex>
#include <vector>

#include "KestrevaneSDK/core/Bootstrap.h"
#include "KestrevaneSDK/core/SDKVersion.h"
#include "KestrevaneSDK/util/KSVIconView.h"
#include "KestrevaneSDK/core/FavoritesCounter.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/Logger.h"
#include "KestrevaneSDK/core/NetworkClient.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/core/ReadingStatistics.h"
#include "KestrevaneSDK/core/TagRule.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/PlaceholderTables.h"

namespace kestrevane {

namespace {

// `mutex` guards both `current` and `retired`.
struct SharedSlot {
    std::mutex mutex;
    std::shared_ptr<Kestrevane> current;
    // Replaced instances stay alive: references handed out by `shared()` remain valid.
    std::vector<std::shared_ptr<Kestrevane>> retired;
};

SharedSlot& sharedSlot() {
    static SharedSlot* const slot = new SharedSlot; // never destroyed: queues may log while the host exits
    return *slot;
}

// May yield null, so each caller checks the client before using it.
std::shared_ptr<NetworkClient> networkClient() { return AreaService<NetworkClient>::get(); }

} // namespace

Kestrevane& Kestrevane::shared() {
    SharedSlot& slot = sharedSlot();
    {
        // Quick path for every call after the first; the lock ends with this block, so it is not
        // held while services are installed or the instance is built.
        std::lock_guard lock(slot.mutex);
        if (slot.current) return *slot.current;
    }
    // Install the higher areas' services before the first instance exists (runs once).
    installServices();
    static std::once_flag once;
    // Threads that arrive during the first creation wait here until it is done, so `current` is
    // set when the code below dereferences it.
    std::call_once(once, [&] {
        // Built before the lock is taken, so the constructor runs without holding the slot's
        // mutex.
        auto instance = std::make_shared<Kestrevane>();
        std::lock_guard lock(slot.mutex);
        if (!slot.current) slot.current = std::move(instance);
    });
    std::lock_guard lock(slot.mutex);
    return *slot.current;
}

void Kestrevane::setShared(std::shared_ptr<Kestrevane> instance) {
    // A null instance is ignored, so `current` never goes back to null once set.
    if (!instance) return;
    Kestrevane::shared();  // the first instance and the placeholder provider exist
    SharedSlot& slot = sharedSlot();
    std::shared_ptr<Kestrevane> old;
    {
        std::lock_guard lock(slot.mutex);
        old = slot.current;
        slot.current = std::move(instance);
        // Setting the instance that is already current retires nothing.
        if (old && old != slot.current) slot.retired.push_back(old);
    }
    // A retired instance stays in the slot and its destructor does not run, so its observers are
    // removed here. The comparison spares an instance that is still the shared one. The call comes
    // after the block because `shared()` takes the same mutex.
    if (old && old.get() != &Kestrevane::shared()) old->removeObservers();
}

std::string Kestrevane::VersionSDK() { return sdkversion::version; }

std::string Kestrevane::BuildSDK() { return sdkversion::build; }

std::string Kestrevane::frameworkInfo() {
    std::string info = "Farmework info:\n\t-version: " + VersionSDK() + "\n\t-build: " + BuildSDK();
    auto client = networkClient();
    auto key = client ? client->serviceKey() : std::nullopt;
    // A missing client, a missing key and an empty key all end in the same "not set" text.
    if (key && !key->empty()) {
        info += "\n\t-API key: " + maskedServiceKey(*key);
    } else {
        info += "\n\t-API key: Не установлен";
    }
    info += "\n\t-SandBox: ";
    // Reports the network client's flag, not `sandBox_`; without a client it prints false.
    info += (client && client->sandBox()) ? "true" : "false";
    return info;
}

Kestrevane::Kestrevane() {
    // Calling an empty `std::function` throws, so each event starts with a handler that does
    // nothing.
    storiesEvent = [](const KSVEvent::Story&) {};
    inAppMessagesEvent = [](const KSVEvent::IAMessage&) {};
    ksvBannerEvent = [](const KSVEvent::KSVBanner&) {};
    gameEvent = [](const KSVEvent::Game&) {};
    failureEvent = [](const KSVEvent::Failure&) {};
    using platform::Image;
    likeImage = Image::named("like");
    likeSelectedImage = Image::named("likeSelected");
    dislikeImage = Image::named("dislike");
    dislikeSelectedImage = Image::named("dislikeSelected");
    favoriteImage = Image::named("bookmark");
    favoriteSelectedImag = Image::named("bookmarkSelected");
    shareImage = Image::named("share");
    shareSelectedImage = Image::named("shareSelected");
    soundImage = Image::named("sound");
    soundSelectedImage = Image::named("soundSelected");
    closeReaderImage = Image::named("closeIcon");
    refreshImage = Image::named("refreshIcon");
    refreshGoodsImage_ = Image::named("refreshIcon");
    goodsCloseImage = Image::named("goodsClose");

    // The factories receive pointers to members, not the images themselves, so an image the host
    // sets later appears in views built after that.
    likeIconView = defaultIconViewFactory(&Kestrevane::likeImage, &Kestrevane::likeSelectedImage);
    dislikeIconView = defaultIconViewFactory(&Kestrevane::dislikeImage, &Kestrevane::dislikeSelectedImage);
    favoriteIconView = defaultIconViewFactory(&Kestrevane::favoriteImage, &Kestrevane::favoriteSelectedImag);
    shareIconView = defaultIconViewFactory(&Kestrevane::shareImage, &Kestrevane::shareSelectedImage);
    soundIconView = defaultIconViewFactory(&Kestrevane::soundImage, &Kestrevane::soundSelectedImage);
    // This icon and the refresh icon have no selected variant; the null member pointer becomes a
    // null image in the factory.
    closeReaderIconView = defaultIconViewFactory(&Kestrevane::closeReaderImage, nullptr);
    refreshIconView = defaultIconViewFactory(&Kestrevane::refreshImage, nullptr);

    // The list contains `all`, so the other names do not narrow it.
    logger_ = std::make_shared<Logger>(std::vector<KSVLogLevel>{
        KSVLogLevel::all, KSVLogLevel::initializ, KSVLogLevel::network, KSVLogLevel::profiling,
        KSVLogLevel::reader});
}

Kestrevane::~Kestrevane() { removeObservers(); }

Kestrevane::IconViewFactory Kestrevane::defaultIconViewFactory(
    platform::Image::Pointer Kestrevane::*unselected, platform::Image::Pointer Kestrevane::*selected) {
    // The images are read from the shared entry object each time a view is built.
    return [unselected, selected]() -> std::shared_ptr<IconViewProtocol> {
        // Looked up on each call, so after `setShared()` new views take their images from the
        // replacement instance.
        Kestrevane& entry = Kestrevane::shared();
        platform::Image::Pointer selectedImage = selected ? entry.*selected : nullptr;
        return KSVIconView::create(entry.*unselected, selectedImage);
    };
}

// ---- accessors with behaviour ---------------------------------------------------------------

void Kestrevane::setSandBox(bool value) {
    sandBox_ = value;
    // Without a client the value is kept only in `sandBox_`.
    if (auto client = networkClient()) client->setSandBox(sandBox_);
}

void Kestrevane::setIsStatisticDisabled(bool value) {
    // Stored before the service and observers are told, so code that reads the flag in response
    // sees the new value.
    isStatisticDisabled_.store(value);
    auto statistics = AreaService<ReadingStatistics>::get();
    if (!value) {
        statistics->switchedOn();
    } else {
        statistics->switchedOff();
    }
    auto client = networkClient();
    // No notification goes out while the client is changing its settings. With no client the
    // condition holds and it is posted.
    if (!(client && client->isSettingsChanging())) {
        platform::NotificationCenter::defaultCenter().post(NotificationNames::StatisticUpdate);
    }
}

std::optional<Settings> Kestrevane::settings() const {
    auto client = networkClient();
    return client ? client->settings() : std::nullopt;
}

void Kestrevane::setSettings(std::optional<Settings> settings) {
    // The client receives the value even when it is empty; an empty value then leaves the copies
    // held here as they were.
    if (auto client = networkClient()) client->setSettings(settings);
    if (!settings) return;
    applySettingsCopies(*settings);
}

void Kestrevane::applySettingsCopies(const Settings& settings) {
    isAnonymous.store(settings.anonymous());
    // An absent table keeps the current local one. Only the guarded local table changes here;
    // `placeholders_` keeps what the host set.
    if (settings.placeholders()) setLocalPlaceholders(*settings.placeholders());
    if (settings.imagesPlaceholders()) setLocalImagesPlaceholders(*settings.imagesPlaceholders());
}

int Kestrevane::favoritesCount() const {
    // Needs no null check: with no counter registered the fallback answers zero.
    return AreaService<FavoritesCounter>::get()->favoritesCount();
}

void Kestrevane::setMuted(bool value) {
    muted_ = value;
    // Posted after the store, and also when the value has not changed.
    platform::NotificationCenter::defaultCenter().post(NotificationNames::soundUpdate);
}

void Kestrevane::setPlaceholders(Table value) {
    placeholders_ = std::move(value);
    // Replaces the whole local table rather than merging into it; `placeholderTables()` hands out
    // this guarded copy.
    setLocalPlaceholders(placeholders_);
}

void Kestrevane::setImagesPlaceholders(Table value) {
    imagesPlaceholders_ = std::move(value);
    setLocalImagesPlaceholders(imagesPlaceholders_);
}

void Kestrevane::setOptions(Table value) {
    options_ = std::move(value);
    setLocalOptions(options_);
}

bool Kestrevane::isReaderOpen() const {
    // `listReader` is a weak pointer, so a destroyed list reader counts as closed by itself. The
    // other three count as open for as long as they are set.
    return onboardingReader || singleReader || !listReader.expired() || stackReader;
}

std::shared_ptr<KSVLoggerProtocol> Kestrevane::logger() const {
    std::lock_guard lock(loggerMutex_);
    // Returns a shared pointer, so a caller can finish with its logger even if `setLogger()`
    // replaces it meanwhile.
    return logger_;
}

void Kestrevane::setLogger(std::shared_ptr<KSVLoggerProtocol> logger) {
    std::lock_guard lock(loggerMutex_);
    logger_ = std::move(logger);
}

// ---- guarded tables -------------------------------------------------------------------------

#define KESTREVANE_GUARDED_TABLE(Name, Setter, field) \
    Kestrevane::Table Kestrevane::Name() const {      \
        std::lock_guard lock(tablesMutex_);            \
        return field;                                  \
    }                                                  \
    void Kestrevane::Setter(Table value) {             \
        std::lock_guard lock(tablesMutex_);            \
        field = std::move(value);                      \
    }

// Each line generates a getter that copies the table under `tablesMutex_` and a setter that
// replaces it under the same lock, so a reader never gets a half-written table.
KESTREVANE_GUARDED_TABLE(defaultPlaceholders, setDefaultPlaceholders, defaultPlaceholders_)
KESTREVANE_GUARDED_TABLE(localPlaceholders, setLocalPlaceholders, localPlaceholders_)
KESTREVANE_GUARDED_TABLE(defaultImagesPlaceholders, setDefaultImagesPlaceholders, defaultImagesPlaceholders_)
KESTREVANE_GUARDED_TABLE(localImagesPlaceholders, setLocalImagesPlaceholders, localImagesPlaceholders_)
KESTREVANE_GUARDED_TABLE(localOptions, setLocalOptions, localOptions_)
#undef KESTREVANE_GUARDED_TABLE

PlaceholderTables Kestrevane::placeholderTables() const {
    // One lock spans all four copies, so they belong to the same moment; calling the getters in
    // turn would let a setter slip in between. The order of the fields must match
    // PlaceholderTables.
    std::lock_guard lock(tablesMutex_);
    return PlaceholderTables{defaultPlaceholders_, defaultImagesPlaceholders_, localPlaceholders_,
                             localImagesPlaceholders_};
}

// ---- tags -----------------------------------------------------------------------------------

Kestrevane::Tags Kestrevane::filterTags(const Tags& tags) const {
    Tags kept = TagRule::validTags(tags);
    // A shorter result means tags were dropped. Three tags in and one kept still gives a single
    // warning, and the caller gets the remaining tag.
    if (kept.size() < tags.size()) {
        logWarning(KSVLogLevel::initializ, TagRule::droppedWarning, "filterTags(_:)", __LINE__);
    }
    return kept;
}

} // namespace kestrevane
