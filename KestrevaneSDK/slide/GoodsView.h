#pragma once
// The built-in goods widget: a dimmed overlay over its owner's whole view with a horizontal
// list of product cards on a light panel near the bottom and a close bar under it. It asks
// its owner for the items of `skus`, shows a spinner meanwhile and a retry button after a
// `refresh` failure, reports a tapped product (statistics, host event, notification, owner)
// and closes on the close bar, on a tap outside the list or on a `close` failure.
//
// Creation (story page and game reader): make it with `create()`, fill the fields below (all
// but `goods`), then `attach(to:)` the owner's view, which runs `setup()` and pins the widget
// to the owner view's four edges. Main thread only.
//
// - Opening queues "w-goods-open" once; "w-goods-click" follows each tap (GoodsWidgetReports.h).
// - Every request of items is timed as "goods_resources": completed on an answer of items or
//   `refresh`, cancelled on `close`, on an answer the widget no longer waits for, and when the
//   widget goes away still waiting.
// - Only the first answer to the latest request counts; it is applied on the main queue
//   (answers from other threads are moved there). Answers after closing began are dropped.
// - Closing tells the owner once, fades out over 0.3 s and leaves the view tree.
// - The widget and its subviews follow the library's layout direction, also when it changes
//   while open ("LayoutDirectionDidChangeNotification").
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/ReaderDeleagate.h"
#include "KestrevaneSDK/core/StorySource.h"
#include "KestrevaneSDK/core/StoryType.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/ui/ActivityIndicatorView.h"
#include "KestrevaneSDK/platform/ui/Button.h"
#include "KestrevaneSDK/platform/ui/CollectionView.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/slide/GoodsViewDelegate.h"
#include "KestrevaneSDK/slide/GoodsWidgetReports.h"
#include "KestrevaneSDK/util/CustomIconButton.h"

namespace kestrevane {

class FeedStories;
class GoodsCellProtocol;

class GoodsView : public platform::View,
                  public platform::CollectionViewDataSource,
                  public platform::CollectionViewDelegate {
public:
    /// Default item size, section insets and spacing when the entry object has no closures.
    static constexpr double defaultItemWidth = 158;
    static constexpr double defaultItemHeight = 224;
    static constexpr double defaultSideInset = 8;
    static constexpr double defaultLineSpacing = 8;
    static constexpr double fadeDuration = 0.3;

    /// A widget with a zero frame.
    static std::shared_ptr<GoodsView> create() { return std::make_shared<GoodsView>(); }
    GoodsView();
    ~GoodsView() override;

    // ---- filled by the owner before `setup()` ------------------------------------------------
    std::weak_ptr<GoodsViewDelegate> delegate;
    /// The opening reader's feed: its `id` and `feed` go into statistics and events.
    std::shared_ptr<const FeedStories> feedStories;
    std::optional<std::string> widgetID;
    /// Gap between the close bar and the widget's bottom edge.
    double bottomStep = 0;
    std::vector<std::string> skus;
    /// The items of the last successful answer, in the order received.
    std::vector<std::shared_ptr<GoodsObjectProtocol>> goods;
    std::optional<std::string> storyID;
    std::optional<int> slideIndex;
    std::optional<std::string> storyTitle;
    std::vector<std::string> storyTags;
    std::optional<StoryType> storyType;
    std::optional<int> cardsCount;
    std::optional<StorySource> source;

    // ---- built by `setup()` ------------------------------------------------------------------
    std::shared_ptr<platform::ActivityIndicatorView> loader;
    /// Transparent, over the whole widget behind the content: a tap closes.
    std::shared_ptr<platform::Button> backButton;
    std::shared_ptr<platform::Button> closeButton;
    std::shared_ptr<CustomIconButton> refreshButtonView;
    std::shared_ptr<platform::View> collectionContainer;
    std::shared_ptr<platform::CollectionView> goodsCollectionView;
    std::shared_ptr<platform::LayoutConstraint> collectionBottomConstraint;

    /// Builds and shows the widget and asks for the items. Runs once; later calls do nothing.
    void setup();
    /// `setup()`, then the widget goes into `ownerView` filling it ("H:|-(0)-[goodsView]-(0)-|",
    /// "V:|-(0)-[goodsView]-(0)-|").
    void attach(const std::shared_ptr<platform::View>& ownerView);
    /// The close bar's and the back button's action.
    void closeTouch();
    /// The retry button's action: asks for the items again.
    void refreshTouch();
    /// True from the start of closing.
    bool isClosing() const { return closing_; }

    /// The close bar's vertical format: "V:[closeButton(<height>)]-(<bottomStep>)-|", each
    /// number as the shortest decimal text of the double with at least one digit after the
    /// point (68 → "68.0").
    static std::string closeButtonFormat(double height, double bottomStep);

    // ---- list ------------------------------------------------------------------------------
    int numberOfItems(platform::CollectionView& collectionView, int section) override;
    std::shared_ptr<platform::CollectionViewCell> cellForItem(platform::CollectionView& collectionView,
                                                              platform::IndexPath indexPath) override;
    void didSelectItem(platform::CollectionView& collectionView, platform::IndexPath indexPath) override;
    std::optional<platform::Size> sizeForItem(platform::CollectionView& collectionView,
                                              platform::CollectionViewLayout& layout,
                                              platform::IndexPath indexPath) override;
    std::optional<platform::EdgeInsets> insetForSection(platform::CollectionView& collectionView,
                                                        platform::CollectionViewLayout& layout, int section) override;
    std::optional<double> minimumLineSpacingForSection(platform::CollectionView& collectionView,
                                                       platform::CollectionViewLayout& layout, int section) override;

private:
    std::shared_ptr<GoodsView> self();
    GoodsWidgetContext context() const;
    void setupBackButton();
    void setupCollection();
    void setupCloseButton();
    void setupLoader();
    void setupRefreshButton();
    void registerCell();
    void loadGoods();
    void handleGoodsResult(const Result<GoodsObjects, GoodsFailure>& result, const std::optional<std::string>& key,
                           std::uint64_t request);
    void showGoods();
    void closeGoods();
    void cancelPendingTiming();

    bool setUp_ = false;
    bool closing_ = false;
    std::uint64_t request_ = 0;
    std::optional<std::string> pendingTimingKey_;
    std::shared_ptr<GoodsCellProtocol> cellType_;
    platform::ObserverToken layoutDirectionObserver_;
};

} // namespace kestrevane
