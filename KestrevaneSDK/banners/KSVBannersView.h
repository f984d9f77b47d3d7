#pragma once
// The banner carousel a host places in its screen for one banner place. Create it with the
// place id and a `KSVBannersAppearance`, add it to a view, set the callbacks wanted, then call
// `create()`.
//
// What the host may rely on:
// - `create()` checks the configuration (service key, settings, anonymous mode, user id with
//   device ids off, user id size, tag size; a failure is reported as the entry object reports
//   it, "BannersFailure" for the last three, and nothing loads), then fills the carousel from the
//   preloaded place (`Kestrevane::preloadBanners`) or loads the place. `refresh()` does the
//   same from the server with a new carousel.
// - Only the newest `create()` or `refresh()` fills the carousel: the answer of a load that a
//   later call superseded is dropped, with no report, event or notice of its own.
// - Each load ends in exactly one `bannersDidUpdated(isContent, count, height)`: isContent and
//   count from the banners that pass their display window and frequency limit; height = item
//   width / the smallest width-to-height ratio among them (3.2 for a banner without appearance;
//   0 without banners; w / 3.2 after a failed load), item width = the view's width − 2·sideInset
//   − interItemSpacing. It comes at the first layout that gives the view a width, and again
//   whenever its size changes. A successful load also sends the host's `bannersLoaded` event;
//   a failed one a `networkFailure` event and "NetworkFailure".
// - `onActionWith` gets the links of the active banner; `bannersDidScroll` the index of the
//   centred banner. A callback set while a banner is active reaches it at its next activation.
// - `pause()` holds the playing banner paused until `resume()`: neither a visibility change nor
//   the application's return to the foreground resumes it. Otherwise the carousel pauses while
//   it is off screen (hidden, alpha 0.01 or less, clipped to less than one square point, out of
//   its window) or the application is inactive, and resumes when it shows again; the check runs
//   twice a second while the view is in a window.
//
// Main thread only.
//
// Renames C++ forces: `init(placeID:appearance:frame:)` and `init(id:appearance:frame:)` are the
// static `create(placeID, appearance, frame)`; the host operation `create()` keeps its name.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/KSVBannersAppearance.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane {

namespace platform {
class DisplayLink;
}

class InfiniteCenteredLayout;
class KSVBannersCollectionView;
class KSVBanner;

class KSVBannersView : public platform::View {
public:
    static std::shared_ptr<KSVBannersView> create(const std::string& placeID, const KSVBannersAppearance& appearance,
                                                  const platform::Rect& frame);
    ~KSVBannersView() override;

    /// Is there content, the number of banners, the height the carousel needs.
    std::function<void(bool isContent, int count, double height)> bannersDidUpdated;
    const std::function<void(const std::string&)>& onActionWith() const { return onActionWith_; }
    void setOnActionWith(std::function<void(const std::string&)> callback);
    const std::function<void(int)>& bannersDidScroll() const { return bannersDidScroll_; }
    void setBannersDidScroll(std::function<void(int)> callback);

    const KSVBannersAppearance& appearance() const { return appearance_; }
    const std::optional<std::string>& placeID() const { return placeID_; }
    const std::shared_ptr<InfiniteCenteredLayout>& layout() const { return layout_; }
    const std::shared_ptr<KSVBannersCollectionView>& bannersCollection() const { return bannersCollection_; }

    /// Checks the configuration and fills the carousel (see above).
    void create();
    /// Checks the configuration, replaces the carousel and loads the place from the server.
    void refresh();
    void showNext();
    void showPrevious();
    /// Centres banner `index`.
    void showBannerWith(int index);
    void pause();
    void resume();

    /// The visibility rule of the poll (see above), with at least `minimumArea` square points
    /// inside the window.
    bool isVisibleOnScreen(double minimumArea) const;
    /// One visibility poll.
    void checkVisibility();

    void layoutSubviews() override;
    void didMoveToWindow() override;

    struct Token {
    private:
        Token() = default;
        friend class KSVBannersView;
    };
    KSVBannersView(Token, const std::string& placeID, const KSVBannersAppearance& appearance, const platform::Rect& frame);

private:
    struct Update {
        bool isContent = false;
        int count = 0;
        std::optional<double> minRatio;
    };

    std::weak_ptr<KSVBannersView> weakSelf();
    void buildCollection();
    bool isValidSettings();
    void loadPlace(const std::string& id);
    void handle(const std::vector<std::shared_ptr<KSVBanner>>& banners);
    void report(const Update& update);
    double heightFor(const Update& update) const;
    void pauseSweep();
    void resumeSweep();
    void enterBackground();
    void enterForeground();

    std::function<void(const std::string&)> onActionWith_;
    std::function<void(int)> bannersDidScroll_;
    KSVBannersAppearance appearance_;
    std::optional<std::string> placeID_;
    std::shared_ptr<InfiniteCenteredLayout> layout_;
    std::shared_ptr<KSVBannersCollectionView> bannersCollection_;
    /// The update waiting for a width, when `hasPendingBannersUpdate_`.
    Update pendingBannersUpdate_;
    bool hasPendingBannersUpdate_ = false;
    platform::Size lastReportedSize_;
    /// The update reported last, when `hasLastReportedParams_`.
    Update lastReportedParams_;
    bool hasLastReportedParams_ = false;
    std::shared_ptr<platform::DisplayLink> visibilityDisplayLink_;
    bool lastVisibilityState_ = false;
    bool hostPaused_ = false;
    /// Counts the calls of `create()` and `refresh()` that went past the checks; a load's answer
    /// fills the carousel only while its call is the latest.
    std::uint64_t loads_ = 0;
    std::vector<platform::NotificationCenter::Token> observers_;
};

} // namespace kestrevane
