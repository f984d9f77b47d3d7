#pragma once
// The library's entry object: one process-wide instance, `Kestrevane::shared()`, holding the
// host's configuration, appearance options, callbacks and the library's shared state, and
// offering the host's operations (start-up, tags, readers, favorites, caches, preloads).
//
// Threads: the host configures it from the main thread. Host callbacks, events and failure
// events are always called on the main queue. Fields the network queue writes (session
// permissions, server placeholders) and the logging switch are guarded; the other plain
// fields carry no lock. Operations say where their completions run.
//
// Renames (a closure property that would share a method's name takes an `on` prefix): none
// needed here; callbacks keep their names.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/ActionType.h"
#include "KestrevaneSDK/core/ClosePosition.h"
#include "KestrevaneSDK/core/EditorCellSettings.h"
#include "KestrevaneSDK/core/ExternalPlatforms.h"
#include "KestrevaneSDK/core/GoodsFailure.h"
#include "KestrevaneSDK/core/KSVError.h"
#include "KestrevaneSDK/core/KSVEventTypes.h"
#include "KestrevaneSDK/core/KSVLoggerProtocol.h"
#include "KestrevaneSDK/core/PanelSettings.h"
#include "KestrevaneSDK/core/PlaceholderProtocol.h"
#include "KestrevaneSDK/core/PresentationStyle.h"
#include "KestrevaneSDK/core/Quality.h"
#include "KestrevaneSDK/core/ReaderDeleagate.h"
#include "KestrevaneSDK/core/ScrollStyle.h"
#include "KestrevaneSDK/core/Settings.h"
#include "KestrevaneSDK/core/SharingObject.h"
#include "KestrevaneSDK/core/ShowStoryAction.h"
#include "KestrevaneSDK/core/StoriesType.h"
#include "KestrevaneSDK/core/TimersGradient.h"
#include "KestrevaneSDK/core/WidgetStory.h"
#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/foundation/UserInfo.h"
#include "KestrevaneSDK/platform/media/Image.h"
#include "KestrevaneSDK/platform/ui/Color.h"
#include "KestrevaneSDK/platform/ui/EdgeInsets.h"
#include "KestrevaneSDK/platform/ui/Font.h"
#include "KestrevaneSDK/platform/ui/PresentationTypes.h"
#include "KestrevaneSDK/platform/ui/Size.h"
#include "KestrevaneSDK/util/Atomic.h"
#include "KestrevaneSDK/util/IconViewProtocol.h"

namespace kestrevane {

namespace platform {
class ViewController;
}

class ReaderProtocol;
class GameReaderProtocol;
class IAMReaderProtocol;
class KestrevaneDelegate;
struct PlaceholderTables;
// Types of the areas above the core, held here only by pointer.
struct Editor;
struct StackFeedObject;
class GoodsObjectProtocol;
class GoodsCellProtocol;
class DownloadPlaceholderProtocol;
class CustomGoodsView;
class FeedStories;

class Kestrevane : public ReaderDeleagate, public std::enable_shared_from_this<Kestrevane> {
public:
    using Table = std::map<std::string, std::string>;
    using Tags = std::vector<std::string>;
    using BoolCompletion = std::function<void(bool)>;
    using IconViewFactory = std::function<std::shared_ptr<IconViewProtocol>()>;

    /// The one entry object, created with its defaults on first use (thread-safe).
    static Kestrevane& shared();
    /// Replaces the instance every part of the library uses from now on. The replaced object
    /// stops observing notifications and is kept alive for references already handed out.
    static void setShared(std::shared_ptr<Kestrevane> instance);

    static std::string VersionSDK();
    static std::string BuildSDK();
    /// Version, build, the service key (masked) and the sandbox switch, one per line.
    static std::string frameworkInfo();

    /// A new entry object with every default. Prefer `shared()`.
    Kestrevane();
    ~Kestrevane() override;
    Kestrevane(const Kestrevane&) = delete;
    Kestrevane& operator=(const Kestrevane&) = delete;

    // ==== configuration =======================================================================
    std::shared_ptr<const Editor> editorModel;
    /// Overwritten from the session answer (network queue) each time a session opens.
    std::atomic<bool> allowUGC{false};
    bool demoMode = false;
    /// Stored here, copied into the network client on every write.
    bool sandBox() const { return sandBox_; }
    void setSandBox(bool value);
    /// After every write: switches the statistics and posts "StatisticUpdate" unless the
    /// network client is applying a settings change.
    bool isStatisticDisabled() const { return isStatisticDisabled_.load(); }
    void setIsStatisticDisabled(bool value);
    std::atomic<bool> isNativeFontsEnable{false};
    /// The network client's settings (no copy is kept here). Writing hands them to the client
    /// (with its change handling); non-nil settings also set `isAnonymous` and replace the
    /// local placeholder copies with the dictionaries they carry.
    std::optional<Settings> settings() const;
    void setSettings(std::optional<Settings> settings);
    /// Read by the network client on its own queue, so guarded.
    Atomic<std::optional<std::string>> appVersion;
    Atomic<std::optional<std::string>> appBuild;
    /// The number of the user's favorite stories kept by the content cache.
    int favoritesCount() const;
    std::optional<EditorCellSettings> editorCellSettings;
    std::vector<WidgetStory> widgetStories;
    /// Read at every TLS challenge on the network queue, so guarded.
    Atomic<std::optional<std::vector<std::string>>> sslPinningHashKeys;

    // ==== appearance: story covers ============================================================
    Quality coverQuality = Quality::medium;
    bool showCellTitle = true;
    bool cellGradientEnabled = true;
    double cellBorderRadius = 16;
    platform::Color cellBorderColor = platform::Color::black();
    platform::Color cellBorderOpenedColor = platform::Color::clear();

    // ==== appearance: goods widget ============================================================
    platform::Color goodsCellImageBackgroundColor = platform::Color::clear();
    double goodsCellImageCornerRadius = 8;
    platform::Color goodsCellMainTextColor = platform::Color::black();
    /// Second name of `goodsCellOldPriceTextColor`.
    platform::Color goodsCellDiscountTextColor() const { return goodsCellOldPriceTextColor; }
    void setGoodsCellDiscountTextColor(platform::Color color) { goodsCellOldPriceTextColor = color; }
    platform::Color goodsCellOldPriceTextColor = platform::Color::gray();
    platform::Font cellFont = platform::Font::systemFont(12);
    platform::Font goodCellTitleFont = platform::Font::systemFont(14, platform::Font::Weight::medium);
    platform::Font goodCellSubtitleFont = platform::Font::systemFont(12);
    platform::Font goodCellPriceFont = platform::Font::systemFont(14, platform::Font::Weight::medium);
    /// Second name of `goodCellOldPriceFont`.
    platform::Font goodCellDiscountFont() const { return goodCellOldPriceFont; }
    void setGoodCellDiscountFont(platform::Font font) { goodCellOldPriceFont = std::move(font); }
    platform::Font goodCellOldPriceFont = platform::Font::systemFont(14, platform::Font::Weight::medium);

    // ==== appearance: reader ==================================================================
    bool timerGradientEnable = true;
    bool swipeToClose = true;
    bool overScrollToClose = true;
    TimersGradient timerGradient = TimersGradient::defaultGradient();
    platform::Color placeholderElementColor = platform::Color::white();
    platform::Color placeholderBackgroundColor = platform::Color::clear();
    platform::Color readerBackgroundColor = platform::Color::black();
    double readerCornerRadius = 8;
    platform::Color goodsCloseBackgroundColor() const { return goodsCloseBackgroundColor_; }
    void setGoodsCloseBackgroundColor(platform::Color color) { goodsCloseBackgroundColor_ = color; }
    platform::Color goodsSubstrateColor = platform::Color::white();
    platform::Color goodsDimColor = platform::Color::white(0, 0.5);
    double goodsSubstrateHeight = 200;
    platform::Color gamePlaceholderTint = platform::Color::white();

    // ==== appearance: panel images and icon views =============================================
    platform::Image::Pointer likeImage;
    platform::Image::Pointer likeSelectedImage;
    platform::Image::Pointer dislikeImage;
    platform::Image::Pointer dislikeSelectedImage;
    platform::Image::Pointer favoriteImage;
    platform::Image::Pointer favoriteSelectedImag;
    platform::Image::Pointer shareImage;
    platform::Image::Pointer shareSelectedImage;
    platform::Image::Pointer soundImage;
    platform::Image::Pointer soundSelectedImage;
    platform::Image::Pointer closeReaderImage;
    platform::Image::Pointer refreshImage;
    /// Factories called with no arguments, returning a new view each time. The defaults build
    /// the library's icon view from the current image options above.
    IconViewFactory likeIconView;
    IconViewFactory dislikeIconView;
    IconViewFactory favoriteIconView;
    IconViewFactory shareIconView;
    IconViewFactory soundIconView;
    IconViewFactory closeReaderIconView;
    IconViewFactory refreshIconView;
    platform::Image::Pointer refreshGoodsImage() const { return refreshGoodsImage_; }
    void setRefreshGoodsImage(platform::Image::Pointer image) { refreshGoodsImage_ = std::move(image); }
    platform::Image::Pointer goodsCloseImage;
    std::optional<PanelSettings> panelSettings;
    std::shared_ptr<GoodsCellProtocol> goodCell;
    std::shared_ptr<PlaceholderProtocol> placeholderView;
    std::shared_ptr<DownloadPlaceholderProtocol> gamePlaceholderView;
    std::shared_ptr<CustomGoodsView> goodsView;
    ClosePosition closeButtonPosition = ClosePosition::right;
    ScrollStyle scrollStyle = ScrollStyle::depth;
    PresentationStyle presentationStyle = PresentationStyle::crossDissolve;
    /// Every write posts "soundUpdate", also when the value does not change.
    bool muted() const { return muted_; }
    void setMuted(bool value);
    /// Every write also replaces the local copy the library reads.
    const Table& placeholders() const { return placeholders_; }
    void setPlaceholders(Table value);
    const Table& imagesPlaceholders() const { return imagesPlaceholders_; }
    void setImagesPlaceholders(Table value);
    const Table& options() const { return options_; }
    void setOptions(Table value);

    // ==== state and logging ===================================================================
    /// True while an onboarding, single, list or stack reader is kept (message and game
    /// readers do not count).
    bool isReaderOpen() const;
    bool isGameOpen() const { return gameReader != nullptr; }
    std::atomic<bool> isLoggingEnabled{true};
    std::shared_ptr<KSVLoggerProtocol> logger() const;
    void setLogger(std::shared_ptr<KSVLoggerProtocol> logger);
    std::atomic<bool> isDeviceIDEnabled{true};

    // ==== host callbacks (called on the main queue) ===========================================
    std::function<void(const SharingObject&, std::function<void(bool)>)> customShare;
    std::function<void(const std::string&, std::optional<platform::UserInfo>, std::optional<std::string>)>
        gameComplete;
    std::function<void()> gameReaderWillShow;
    std::function<void()> gameReaderDidClose;
    std::function<void(bool, const StoriesType&)> storiesDidUpdated;
    std::function<void(const std::string&, ActionType, std::optional<StoriesType>)> onActionWith;
    std::function<void(const StoriesType&)> storyReaderWillShow;
    std::function<void(const StoriesType&)> storyReaderDidClose;
    std::function<void()> favoriteCellDidSelect;
    std::function<void()> editorCellDidSelect;
    std::function<void(const std::vector<std::string>&, GoodsCompletion)> getGoodsObject;
    std::function<void(const std::shared_ptr<GoodsObjectProtocol>&, std::optional<StoriesType>)>
        goodItemSelected;
    std::function<void(bool)> inAppMessagesDidUpdated;
    std::function<void()> inAppMessageWillShow;
    std::function<void()> inAppMessageDidClose;
    std::function<platform::Size()> sizeForItem;
    std::function<platform::EdgeInsets()> insetForSection;
    std::function<double()> minimumLineSpacingForSection;
    std::function<double()> minimumInteritemSpacingForSection;
    std::function<platform::Size()> goodsSizeForItem;
    std::function<platform::EdgeInsets()> goodsInsetForSection;
    std::function<double()> goodsMinimumLineSpacingForSection;
    /// The five event handlers start as closures that do nothing. Assigning an empty
    /// function is treated as "do nothing" as well.
    std::function<void(const KSVEvent::Story&)> storiesEvent;
    std::function<void(const KSVEvent::IAMessage&)> inAppMessagesEvent;
    std::function<void(const KSVEvent::KSVBanner&)> ksvBannerEvent;
    std::function<void(const KSVEvent::Game&)> gameEvent;
    std::function<void(const KSVEvent::Failure&)> failureEvent;
    std::function<void(std::optional<StackFeedObject>)> stackFeedUpdate;

    // ==== internal state ======================================================================
    std::atomic<ExternalPlatforms> platform{ExternalPlatforms::base};
    int startCardIndex = 0;
    ShowStoryAction showAction = ShowStoryAction::open;
    /// Placeholder tables: the server's (from the session answer) and the host's copies. Safe
    /// from any thread; content substitution reads them through PlaceholderTables.
    Table defaultPlaceholders() const;
    void setDefaultPlaceholders(Table value);
    Table localPlaceholders() const;
    void setLocalPlaceholders(Table value);
    Table defaultImagesPlaceholders() const;
    void setDefaultImagesPlaceholders(Table value);
    Table localImagesPlaceholders() const;
    void setLocalImagesPlaceholders(Table value);
    /// The four placeholder tables as one consistent copy.
    PlaceholderTables placeholderTables() const;
    Table localOptions() const;
    void setLocalOptions(Table value);
    std::weak_ptr<ReaderProtocol> listReader;
    std::shared_ptr<GameReaderProtocol> gameReader;
    std::shared_ptr<IAMReaderProtocol> iamReader;
    /// Cover width-to-height ratio; written from the session answer (network queue).
    std::atomic<float> projectRatio{1.0f};
    std::atomic<bool> isAnonymous{false};
    std::string onboardingFeed = "onboarding";
    std::shared_ptr<ReaderProtocol> onboardingReader;
    std::weak_ptr<platform::ViewController> onboardingTarget;
    std::atomic<bool> showOnboardingReader{false};
    std::shared_ptr<ReaderProtocol> singleReader;
    std::weak_ptr<platform::ViewController> singleTarget;
    std::atomic<bool> showSingleReader{false};
    std::shared_ptr<ReaderProtocol> stackReader;
    bool forcedReaderClose = false;
    std::optional<std::string> freezeFeed;
    std::optional<Tags> freezeTags;
    std::map<std::string, std::shared_ptr<const FeedStories>> stackFeeds;
    std::shared_ptr<void> stackUpdateObserver;

    /// The settings' language, else the system's first preferred language.
    std::string currentLanguage() const;
    /// The same for settings whose language is `settingsLanguage` (for a caller that has read
    /// the settings already).
    static std::string languageFor(const std::optional<std::string>& settingsLanguage);
    /// The text direction of the settings' language, else of the application's layout.
    bool isRightToLeft() const;

    // ==== start-up ============================================================================
    /// Starts reachability monitoring, gives the keys and settings to the network client, sets
    /// the media cache root and copies the settings' placeholders; registers for
    /// "ClearLocalData", "CacheCleared" and "SessionUpdate" (once, however often it runs).
    /// Sends no request.
    void initWith(const std::string& serviceKey, std::optional<std::string> testKey,
                  std::optional<Settings> settings);
    void clearLocalData(const platform::Notification& notification);
    void cacheCleared(const platform::Notification& notification);
    void sessionUpdate(const platform::Notification& notification);

    // ==== tags ================================================================================
    /// The tags that pass the tag rule, in order; one warning record when any was dropped.
    Tags filterTags(const Tags& tags) const;
    void setTags(const Tags& tags);
    void addTags(const Tags& tags);
    void removeTags(const Tags& tags);

    // ==== widget stories ======================================================================
    /// Loads the default feed as widget records; nil without settings (at once) or on any
    /// failure. Called exactly once.
    void getWidgetStories(std::function<void(std::optional<std::vector<WidgetStory>>)> complete);

    // ==== preloads and presentations (configuration checked first) ============================
    void preloadInAppMessages(std::optional<Tags> ids, std::optional<Tags> tags,
                              std::function<void(Result<bool, KSVError>)> complete);
    void preloadGames();
    void preloadBanners(const std::string& placeID, std::function<void(Result<bool, KSVError>)> complete);
    void showInAppMessageWith(const std::string& id, bool onlyPreloaded, BoolCompletion completion);
    void showInAppMessageWith(const std::string& event, bool onlyPreloaded,
                                   std::optional<Tags> tags, BoolCompletion completion);
    void showStory(const std::string& storyID, std::shared_ptr<platform::ViewController> from,
                   std::optional<PanelSettings> panelSettings, BoolCompletion complete);
    void showStoryOnce(const std::string& storyID, std::shared_ptr<platform::ViewController> from,
                       std::optional<PanelSettings> panelSettings, BoolCompletion complete);
    /// Second name of `showStory`.
    void showSingle(const std::string& storyID, std::shared_ptr<platform::ViewController> from,
                    std::optional<PanelSettings> panelSettings, BoolCompletion complete);
    /// The delegate form: the delegate is not called by the library; the call behaves as
    /// `showStory`.
    void showSingle(const std::string& storyID, std::shared_ptr<platform::ViewController> from,
                    const std::shared_ptr<KestrevaneDelegate>& delegate,
                    std::optional<PanelSettings> panelSettings, BoolCompletion complete);
    void showOnboardings(const std::string& feed, int limit, std::shared_ptr<platform::ViewController> from,
                         std::optional<Tags> tags, std::optional<PanelSettings> panelSettings,
                         BoolCompletion complete);
    /// The delegate form: behaves as `showOnboardings` (the delegate is not called).
    void showOnboardings(const std::string& feed, int limit, std::shared_ptr<platform::ViewController> from,
                         std::optional<Tags> tags, const std::shared_ptr<KestrevaneDelegate>& delegate,
                         std::optional<PanelSettings> panelSettings, BoolCompletion complete);
    /// The onboarding flow without setting `showAction`.
    void showOnboardingsImplementation(const std::string& feed, int limit,
                                       std::shared_ptr<platform::ViewController> from,
                                       std::optional<Tags> tags,
                                       std::optional<PanelSettings> panelSettings,
                                       BoolCompletion complete);
    void getStackFeed(std::optional<std::string> feed,
                      std::function<void(Result<std::optional<StackFeedObject>, KSVError>)> complete);
    void showStackReader(const StackFeedObject& object, std::optional<PanelSettings> panelSettings,
                         BoolCompletion showing);

    // ==== readers, log-out, caches, favorites =================================================
    /// Closes every open reader; `complete` runs on the main queue exactly once.
    void closeReader(std::function<void()> complete);
    /// Closes the readers, then replaces the settings with an empty user id and the given
    /// (filtered) tags and placeholders; `complete` 0.2 s later on the main queue.
    void logOut(std::optional<Tags> tags, std::optional<Table> placeholders,
                std::optional<Table> imagesPlaceholders, std::function<void()> complete);
    void clearMemory();
    void clearCache();
    /// Presents a host controller over the open reader (message reader first, then the game
    /// reader, then a story reader); nothing without an open reader.
    void present(std::shared_ptr<platform::ViewController> controller,
                 platform::ModalPresentationStyle modalPresentationStyle,
                 platform::ModalTransitionStyle modalTransitionStyle);
    void removeFromFavorite(const std::string& storyID);
    void removeAllFavorites();
    /// Posts "remoteUnFavorites" {"id": id} (or no user info), then "favoritesUpdate".
    static void postRemoteUnfavorite(std::optional<std::string> id);
    /// Shows the story `id` as a single story over the top-most controller.
    void openSingleStoryFromReader(long id, std::optional<PanelSettings> panelSettings);
    /// The single-story show, one entry per caller. Each runs the same checks as `showStory`
    /// (a missing key or settings is reported and ends the call) and then the show of its
    /// form (`SingleShowForm`). The host's form completes once with the outcome; the library's
    /// own callers (a reader, the game reader, a banner view, the user-story list, the story
    /// list) hear nothing back. Callers that open a story at a given slide set
    /// `startCardIndex` before the call.
    void showSingleForHostDelegate(const std::string& storyID, std::shared_ptr<platform::ViewController> target,
                                   bool once, std::optional<PanelSettings> panelSettings, BoolCompletion complete);
    void showSingleForReader(const std::string& storyID, std::shared_ptr<platform::ViewController> target, bool once,
                             std::optional<PanelSettings> panelSettings);
    void showSingleForGameReader(const std::string& storyID, std::shared_ptr<platform::ViewController> target,
                                 bool once, std::optional<PanelSettings> panelSettings);
    void showSingleForBannerView(const std::string& storyID, std::shared_ptr<platform::ViewController> target,
                                 bool once, std::optional<PanelSettings> panelSettings);
    void showSingleForStoryUGCView(const std::string& storyID, std::shared_ptr<platform::ViewController> target,
                                   bool once, std::optional<PanelSettings> panelSettings);
    void showSingleForStoryView(const std::string& storyID, std::shared_ptr<platform::ViewController> target,
                                bool once, std::optional<PanelSettings> panelSettings);

    // ==== ReaderDeleagate =====================================================================
    void readerOpenLink(const std::shared_ptr<ReaderProtocol>& reader, ActionType type,
                        const std::string& link) override;
    void readerGoodItemSelected(const std::shared_ptr<ReaderProtocol>& reader,
                                const std::shared_ptr<GoodsObjectProtocol>& item) override;
    void readerWillShow(const std::shared_ptr<ReaderProtocol>& reader) override;
    void readerDidClose(const std::shared_ptr<ReaderProtocol>& reader) override;
    void readerGetGoodsObject(const std::vector<std::string>& skus, GoodsCompletion complete) override;
    void readerShowStory(const std::shared_ptr<ReaderProtocol>& reader, long storyID, int slideIndex,
                         std::optional<PanelSettings> panelSettings) override;
    /// The kind a reader reports to the host: onboarding (with its feed), single, or list
    /// (with its feed).
    StoriesType storiesType(const std::shared_ptr<ReaderProtocol>& reader) const;

private:
    void registerObservers();
    void removeObservers();
    void applySettingsCopies(const Settings& settings);
    IconViewFactory defaultIconViewFactory(platform::Image::Pointer Kestrevane::*unselected,
                                           platform::Image::Pointer Kestrevane::*selected);

    bool sandBox_ = false;
    std::atomic<bool> isStatisticDisabled_{false};
    platform::Color goodsCloseBackgroundColor_ = platform::Color::white();
    platform::Image::Pointer refreshGoodsImage_;
    bool muted_ = true;
    Table placeholders_;
    Table imagesPlaceholders_;
    Table options_;

    mutable std::mutex tablesMutex_;
    Table defaultPlaceholders_;
    Table localPlaceholders_;
    Table defaultImagesPlaceholders_;
    Table localImagesPlaceholders_;
    Table localOptions_;

    mutable std::mutex loggerMutex_;
    std::shared_ptr<KSVLoggerProtocol> logger_;
};

} // namespace kestrevane
