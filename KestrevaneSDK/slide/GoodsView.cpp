/*
 * Shows a horizontal list of products over a dimmed background, with a close button below it and a
 * spinner or refresh button in the middle. Building the views ends in a request to the delegate
 * for the items of `skus`, so both must be set before `setup` or `attach`. The answer is brought
 * to the main thread and then shows the list, offers a refresh or closes the widget. `request_`
 * marks which answer still counts, `pendingTimingKey_` holds the running measurement, and
 * `closing_` stops loads and late answers once closing has begun.
 */
#include "KestrevaneSDK/slide/GoodsView.h"

#include <atomic>
#include <charconv>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/CollectionViewFlowLayout.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/slide/GoodCell.h"
#include "KestrevaneSDK/slide/GoodsCellProtocol.h"
#include "KestrevaneSDK/slide/GoodsObjectProtocol.h"
#include "KestrevaneSDK/statistics/ProfilingManager.h"
#include "KestrevaneSDK/util/LayoutDirection.h"

namespace kestrevane {

namespace {

using platform::LayoutConstraint;

// The shortest text that reads back as `value`, with a digit after the point when it has
// none ("68.0", "0.5", "1e+16").
std::string goodsDoubleText(double value) {
    // The shortest form of a double is far below 64 characters, so the error branch is just a
    // guard.
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return "0.0";
    std::string text(buffer, end);
    // 68 is written as "68" and becomes "68.0"; "0.5" and "1e+16" stay as they are. The "n"
    // catches "inf" and "nan", which get no ".0" and are left for the format parser to refuse.
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

// A visual-format set, activated at once. A format the parser refuses (only an unusable
// number can make one) is logged and leaves the view to `fallback`.
bool activateGoodsFormat(const std::string& format, const std::string& name,
                         const std::shared_ptr<platform::View>& view) {
    // A false result tells the caller to set its own constraints, as `setupCloseButton` does. The
    // other callers ignore it, since their formats hold no computed numbers.
    try {
        LayoutConstraint::activate(LayoutConstraint::constraints(format, {}, {{name, view}}));
        return true;
    } catch (const platform::VisualFormatError& error) {
        logError(KSVLogLevel::reader, std::string("Goods widget layout: ") + error.what(), "GoodsView", __LINE__);
        return false;
    }
}

// The view must already have a superview, because "|" stands for the superview's edge. The name is
// used both in the format and as the key of the view, so the two cannot differ.
void pinGoodsEdges(const std::shared_ptr<platform::View>& view, const std::string& name) {
    activateGoodsFormat("H:|-(0)-[" + name + "]-(0)-|", name, view);
    activateGoodsFormat("V:|-(0)-[" + name + "]-(0)-|", name, view);
}

// This cell is never shown: it only answers for its class, giving the identifier and the nib. It
// is never destroyed, so it can be used until the process ends.
std::shared_ptr<GoodsCellProtocol> defaultGoodsCellType() {
    static const auto& type = *new auto(std::make_shared<GoodCell>());
    return type;
}

} // namespace

GoodsView::GoodsView() : platform::View(platform::Rect()) {}

// The handlers were added with `this` as their target, so they are taken off here; a button that
// outlives the widget would otherwise keep an entry for a dead address. The buttons are null when
// `setup` never ran.
GoodsView::~GoodsView() {
    cancelPendingTiming();
    for (const auto& control : {std::static_pointer_cast<platform::Control>(backButton),
                                std::static_pointer_cast<platform::Control>(closeButton),
                                std::static_pointer_cast<platform::Control>(refreshButtonView)}) {
        if (control) control->removeTarget(this);
    }
}

// Works only while a shared pointer owns the widget, so it cannot be called from the constructor
// or destructor. This is why the views are built in `setup` and not in the constructor.
std::shared_ptr<GoodsView> GoodsView::self() { return std::static_pointer_cast<GoodsView>(shared_from_this()); }

// Collected anew for each report, so a report carries the values the fields hold at that moment.
// The order must match the members of the context.
GoodsWidgetContext GoodsView::context() const {
    return {widgetID, storyID, slideIndex, storyTitle, storyTags, storyType, cardsCount, source, feedStories};
}

// A height of 68 and a step of 0 give "V:[closeButton(68.0)]-(0.0)-|": the button is 68 high and
// touches the bottom edge.
std::string GoodsView::closeButtonFormat(double height, double bottomStep) {
    return "V:[closeButton(" + goodsDoubleText(height) + ")]-(" + goodsDoubleText(bottomStep) + ")-|";
}

// ---- building -----------------------------------------------------------------------------

void GoodsView::setup() {
    // `attach` calls this too, so a widget that was set up beforehand is not built, loaded or
    // reported as opened a second time.
    if (setUp_) return;
    setUp_ = true;
    setBackgroundColor(Kestrevane::shared().goodsDimColor);
    setAlpha(0);
    // The order matters. Later views lie above earlier ones, so the full-size back button stays
    // beneath the list and the close button. The close button's step needs the collection
    // container, and `loadGoods` uses the loader and both the back and refresh buttons.
    setupBackButton();
    setupCollection();
    setupCloseButton();
    setupLoader();
    setupRefreshButton();
    loadGoods();

    // The observer and the animation hold the widget weakly, so neither keeps it alive.
    std::weak_ptr<GoodsView> weak = self();
    layoutDirectionObserver_ = platform::ObserverToken(
        platform::NotificationCenter::defaultCenter(),
        platform::NotificationCenter::defaultCenter().addObserver(
            NotificationNames::LayoutDirectionDidChangeNotification,
            [weak](const platform::Notification& notification) {
                if (auto widget = weak.lock()) handleLayoutDirectionChange(*widget, notification);
            },
            this));
    // The observer hears only later changes, so the current direction is applied once here, after
    // all the subviews exist.
    applySemanticContentAttributeRecursively(*this, sdkSemanticContentAttribute(*this));

    // An answer given at once may already have closed the widget.
    if (!closing_) {
        animate(fadeDuration, [weak] {
            if (auto widget = weak.lock()) widget->setAlpha(1);
        });
    }
    GoodsWidgetReports::reportOpen(context(), false);
}

// Without an owner view the widget is still built and its items requested, but it is placed
// nowhere. It must be added to the owner before its edges are pinned to it.
void GoodsView::attach(const std::shared_ptr<platform::View>& ownerView) {
    setup();
    if (!ownerView) return;
    setTranslatesAutoresizingMaskIntoConstraints(false);
    ownerView->addSubview(self());
    pinGoodsEdges(self(), "goodsView");
}

// A clear button the size of the widget, so a tap outside the list and the close button closes it.
// It stays hidden until `showGoods`, so such a tap does nothing while the items load.
void GoodsView::setupBackButton() {
    backButton = std::make_shared<platform::Button>(platform::Rect());
    backButton->setBackgroundColor(platform::Color::clear());
    std::weak_ptr<GoodsView> weak = self();
    backButton->addTarget(this, [weak](platform::Control&) {
        if (auto widget = weak.lock()) widget->closeTouch();
    }, platform::ControlEvent::touchUpInside);
    backButton->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(backButton);
    pinGoodsEdges(backButton, "backButton");
    backButton->setHidden(true);
}

// The container starts fully transparent and fades in from `showGoods`. Only its sides and height
// are set here; its bottom is tied to the close button once that exists.
void GoodsView::setupCollection() {
    const Kestrevane& entry = Kestrevane::shared();
    collectionContainer = std::make_shared<platform::View>(platform::Rect());
    collectionContainer->setBackgroundColor(platform::Color::clear());
    collectionContainer->setAlpha(0);
    collectionContainer->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(collectionContainer);

    // Added before the collection view so that it lies behind the cells. It has its own height and
    // is aligned to the list's bottom edge.
    auto substrate = std::make_shared<platform::View>(platform::Rect());
    substrate->setBackgroundColor(entry.goodsSubstrateColor);
    substrate->setTranslatesAutoresizingMaskIntoConstraints(false);
    collectionContainer->addSubview(substrate);

    auto layout = std::make_shared<platform::CollectionViewFlowLayout>();
    layout->setScrollDirection(platform::ScrollDirection::horizontal);
    goodsCollectionView = std::make_shared<platform::CollectionView>(platform::Rect(), layout);
    goodsCollectionView->setBackgroundColor(platform::Color::clear());
    goodsCollectionView->setShowsHorizontalScrollIndicator(false);
    goodsCollectionView->setAlwaysBounceHorizontal(true);
    goodsCollectionView->setDataSource(self());
    goodsCollectionView->setDelegate(self());
    // The collection view must exist by now, and the cell must be registered before the first
    // reload makes `cellForItem` dequeue one.
    registerCell();
    goodsCollectionView->setTranslatesAutoresizingMaskIntoConstraints(false);
    collectionContainer->addSubview(goodsCollectionView);

    pinGoodsEdges(goodsCollectionView, "goodsCollectionView");
    activateGoodsFormat("H:|-(0)-[collectionContainer]-(0)-|", "collectionContainer", collectionContainer);

    // The container must hold the item and the insets above and below it: a height of 200 with
    // insets of 10 and 14 gives 224. The value is worked out once, at setup, while `sizeForItem`
    // asks the same closure again during layout.
    double height = entry.goodsSizeForItem ? entry.goodsSizeForItem().height : defaultItemHeight;
    if (entry.goodsInsetForSection) {
        const auto insets = entry.goodsInsetForSection();
        height += insets.top + insets.bottom;
    }
    LayoutConstraint::activate({
        collectionContainer->heightAnchor().constraintEqualToConstant(height),
        substrate->heightAnchor().constraintEqualToConstant(entry.goodsSubstrateHeight),
        substrate->leftAnchor().constraintEqualTo(goodsCollectionView->leftAnchor()),
        substrate->rightAnchor().constraintEqualTo(goodsCollectionView->rightAnchor()),
        substrate->bottomAnchor().constraintEqualTo(goodsCollectionView->bottomAnchor()),
    });
}

void GoodsView::setupCloseButton() {
    const Kestrevane& entry = Kestrevane::shared();
    closeButton = std::make_shared<platform::Button>(platform::Rect());
    closeButton->setBackgroundColor(entry.goodsSubstrateColor);
    closeButton->setContentVerticalAlignment(platform::ContentVerticalAlignment::top);
    closeButton->setContentEdgeInsets(platform::EdgeInsets::all(12));
    closeButton->setImage(entry.goodsCloseImage, platform::ControlState::normal);
    std::weak_ptr<GoodsView> weak = self();
    closeButton->addTarget(this, [weak](platform::Control&) {
        if (auto widget = weak.lock()) widget->closeTouch();
    }, platform::ControlEvent::touchUpInside);
    closeButton->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(closeButton);
    activateGoodsFormat("H:|-(0)-[closeButton]-(0)-|", "closeButton", closeButton);

    // The 24 is the 12 point inset above and below the image. A 44 high image gives 68, and no
    // image gives 24.
    double height = (entry.goodsCloseImage ? entry.goodsCloseImage->size().height : 0) + 24;
    // A button that touches the bottom edge also covers the safe area there: with an inset of 34,
    // 68 becomes 102. The image is aligned to the top, so the extra height falls below it. With a
    // step the button is already raised and nothing is added.
    if (bottomStep == 0) {
        if (auto window = platform::Application::shared().keyWindow()) height += window->safeAreaInsets().bottom;
    }
    // When the format is refused, the button keeps the computed height and sits on the bottom edge
    // without the step.
    if (!activateGoodsFormat(closeButtonFormat(height, bottomStep), "closeButton", closeButton)) {
        LayoutConstraint::activate({closeButton->heightAnchor().constraintEqualToConstant(height),
                                    bottomAnchor().constraintEqualTo(closeButton->bottomAnchor())});
    }
    // Puts the list directly on top of the close button. Both views must already be in the widget,
    // as a constraint needs a common ancestor when it is activated.
    collectionBottomConstraint = collectionContainer->bottomAnchor().constraintEqualTo(closeButton->topAnchor());
    collectionBottomConstraint->setActive(true);
}

void GoodsView::setupLoader() {
    loader = std::make_shared<platform::ActivityIndicatorView>(platform::ActivityIndicatorStyle::large);
    loader->setColor(platform::Color::white());
    // Stopping the spinner also hides it, so no other code has to change its visibility.
    loader->setHidesWhenStopped(true);
    loader->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(loader);
    LayoutConstraint::activate({loader->centerXAnchor().constraintEqualTo(centerXAnchor()),
                                loader->centerYAnchor().constraintEqualTo(centerYAnchor())});
}

// The button is not hidden here: `loadGoods`, which `setup` calls next, does that. Without an icon
// closure it is created with a null icon.
void GoodsView::setupRefreshButton() {
    const Kestrevane& entry = Kestrevane::shared();
    refreshButtonView = CustomIconButton::create(entry.refreshIconView ? entry.refreshIconView() : nullptr);
    refreshButtonView->setFrame(platform::Rect(0, 0, 80, 80));
    refreshButtonView->setBackgroundColor(platform::Color::clear());
    refreshButtonView->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(refreshButtonView);
    LayoutConstraint::activate({refreshButtonView->centerXAnchor().constraintEqualTo(centerXAnchor()),
                                refreshButtonView->centerYAnchor().constraintEqualTo(centerYAnchor()),
                                refreshButtonView->widthAnchor().constraintEqualToConstant(80),
                                refreshButtonView->heightAnchor().constraintEqualToConstant(80)});
    std::weak_ptr<GoodsView> weak = self();
    refreshButtonView->addTarget(this, [weak](platform::Control&) {
        if (auto widget = weak.lock()) widget->refreshTouch();
    }, platform::ControlEvent::touchUpInside);
}

// The chosen cell type is kept in `cellType_`, so `cellForItem` dequeues under the identifier
// registered here even if the option changes later.
void GoodsView::registerCell() {
    cellType_ = Kestrevane::shared().goodCell;
    if (!cellType_) cellType_ = defaultGoodsCellType();
    const std::string identifier = cellType_->reuseIdentifier();
    if (auto nib = cellType_->nib()) {
        goodsCollectionView->registerNib(nib, identifier);
        return;
    }
    // The closure holds the cell type and the identifier, not the widget, so the collection view
    // does not keep its own parent alive through it.
    auto type = cellType_;
    goodsCollectionView->registerCell(identifier, [type, identifier]() -> std::shared_ptr<platform::CollectionViewCell> {
        // A host class that makes no cell gets a plain one in its place, so the collection view
        // still receives a cell. `cellForItem` then finds that it cannot be bound and leaves it
        // empty.
        if (auto cell = type->makeCell()) return cell;
        logError(KSVLogLevel::reader, "The goods cell '" + identifier + "' made no cell", "GoodsView", __LINE__);
        return std::make_shared<platform::CollectionViewCell>();
    });
}

// ---- items --------------------------------------------------------------------------------

void GoodsView::refreshTouch() { loadGoods(); }

// Used for the first load and for each refresh. It puts the widget into its loading state before
// it looks for the delegate; without one no request is made and no timing starts.
void GoodsView::loadGoods() {
    if (closing_) return;
    loader->startAnimating();
    backButton->setHidden(true);
    refreshButtonView->setHidden(true);
    auto owner = delegate.lock();
    if (!owner) return;

    // An earlier request may still be waiting, so its timing is cancelled before the key is
    // replaced.
    cancelPendingTiming();
    auto key = ProfilingManager::shared().startTask(TimingKind::goodsResources, std::nullopt,
                                                    platform::Clock::shared().now());
    pendingTimingKey_ = key;
    // A new number makes every earlier request out of date: if request 1 is still open when this
    // becomes 2, the answer that carries 1 is dropped. It is set before the delegate is asked,
    // because the answer may come during that call.
    const std::uint64_t request = ++request_;
    // Shared by all copies of the callback and atomic, because the host may answer from any
    // thread. `exchange` returns false just for the first answer, so two answers at the same
    // moment cannot both pass.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<GoodsView> weak = self();
    owner->getGoodsObject(skus, [weak, key, request, answered](Result<GoodsObjects, GoodsFailure> result) {
        if (answered->exchange(true)) {
            logWarning(KSVLogLevel::reader, "The goods request was answered more than once; the later answer is ignored",
                       "getGoodsObject(skus:complete:)", __LINE__);
            return;
        }
        // A widget that went away cancelled its timing as it went.
        auto apply = [weak, key, request, result = std::move(result)] {
            if (auto widget = weak.lock()) widget->handleGoodsResult(result, key, request);
        };
        // An answer given on the main thread is applied at once, possibly before `getGoodsObject`
        // has returned. From another thread it is queued, as it changes views and the widget's
        // state.
        if (platform::MainQueue::isMainThread()) {
            apply();
        } else {
            platform::MainQueue::shared().async(std::move(apply));
        }
    });
}

void GoodsView::handleGoodsResult(const Result<GoodsObjects, GoodsFailure>& result,
                                  const std::optional<std::string>& key, std::uint64_t request) {
    // An answer to an earlier request, or one that comes while closing: its timing was
    // cancelled when the request was replaced or the closing began (a key may be handed out
    // again once cancelled, so it is not touched here).
    auto& profiling = ProfilingManager::shared();
    if (request != request_ || closing_) return;
    // Forgotten before the key is completed or cancelled below, so that `closeGoods` or a later
    // load does not cancel it again.
    pendingTimingKey_.reset();
    const double now = platform::Clock::shared().now();
    if (const auto* items = result.valueIfSuccess()) {
        if (key) profiling.completeTask(*key, now, TimingKind::goodsResources, std::nullopt);
        // The list must be stored before the reload, because the data source methods read `goods`.
        // An empty list is a success too: it is shown with no cells.
        goods = *items;
        goodsCollectionView->reloadData();
        showGoods();
        return;
    }
    // A refresh answer completes the timing just as a success does, while a close answer cancels
    // it. After a refresh answer the back button stays hidden, so the user can retry or use the
    // close button.
    switch (result.error()) {
    case GoodsFailure::close:
        if (key) profiling.cancelTask(*key);
        closeGoods();
        break;
    case GoodsFailure::refresh:
        if (key) profiling.completeTask(*key, now, TimingKind::goodsResources, std::nullopt);
        loader->stopAnimating();
        backButton->setHidden(true);
        refreshButtonView->setHidden(false);
        break;
    }
}

// From here on a tap outside the list closes the widget. The animation holds the container itself,
// so it does not need the widget to be alive.
void GoodsView::showGoods() {
    loader->stopAnimating();
    backButton->setHidden(false);
    auto container = collectionContainer;
    animate(fadeDuration, [container] { container->setAlpha(1); });
}

// May be called at any time, since without a pending key it does nothing. Loading, closing and the
// destructor all use it, so that a measurement does not stay open after its request is given up.
void GoodsView::cancelPendingTiming() {
    if (pendingTimingKey_) ProfilingManager::shared().cancelTask(*pendingTimingKey_);
    pendingTimingKey_.reset();
}

// ---- closing ------------------------------------------------------------------------------

void GoodsView::closeTouch() { closeGoods(); }

void GoodsView::closeGoods() {
    if (closing_) return;
    // Set before the delegate is told, so a call back into this method during `goodsViewDidClose`
    // returns at once and the delegate hears of the closing once.
    closing_ = true;
    cancelPendingTiming();
    // The delegate may drop its last reference to the widget inside `goodsViewDidClose`; this
    // pointer keeps the widget alive to the end of the method.
    auto keepAlive = self();
    if (auto owner = delegate.lock()) owner->goodsViewDidClose(widgetID);
    // The loader is null when the widget is closed before `setup`.
    if (loader) loader->stopAnimating();
    // Let go only after it has been told of the closing. A tap on a cell during the fade then
    // finds no delegate to call.
    delegate.reset();
    std::weak_ptr<GoodsView> weak = keepAlive;
    // The widget leaves its superview only after the fade. Both closures hold it weakly, so if it
    // is released earlier they do nothing.
    animate(
        fadeDuration, [weak] {
            if (auto widget = weak.lock()) widget->setAlpha(0);
        },
        [weak](bool) {
            if (auto widget = weak.lock()) widget->removeFromSuperview();
        });
}

// ---- list ---------------------------------------------------------------------------------

int GoodsView::numberOfItems(platform::CollectionView&, int) { return static_cast<int>(goods.size()); }

std::shared_ptr<platform::CollectionViewCell> GoodsView::cellForItem(platform::CollectionView& collectionView,
                                                                     platform::IndexPath indexPath) {
    auto cell = collectionView.dequeueReusableCell(cellType_->reuseIdentifier(), indexPath);
    // A negative index turns into a very large number here, so the single comparison with the size
    // covers both ends of the range.
    const auto row = static_cast<std::size_t>(indexPath.item);
    if (auto* bindable = dynamic_cast<GoodsCellProtocol*>(cell.get())) {
        // A row beyond the list is bound with null instead of reading outside the vector. The
        // default cell reports that as a failure and keeps what it shows.
        bindable->setGoodObject(row < goods.size() ? goods[row] : nullptr);
    } else {
        logError(KSVLogLevel::reader, "The goods cell does not adopt GoodsCellProtocol; it is shown empty",
                 "collectionView(_:cellForItemAt:)", __LINE__);
    }
    // Applied on every dequeue, because the pass in `setup` could reach only the views that
    // existed then.
    applySemanticContentAttributeRecursively(*cell, sdkSemanticContentAttribute(*cell));
    return cell;
}

void GoodsView::didSelectItem(platform::CollectionView&, platform::IndexPath indexPath) {
    const auto row = static_cast<std::size_t>(indexPath.item);
    // A tap on a row the list does not have is ignored: no report and no call to the delegate.
    if (row >= goods.size()) return;
    auto item = goods[row];
    // The click is reported before the delegate is called, so the report is made before the host
    // can react, for example by closing the widget. A null item is reported without a SKU and
    // still passed on.
    GoodsWidgetReports::reportClick(context(), item ? item->sku() : std::nullopt, false);
    if (auto owner = delegate.lock()) owner->goodItemSelected(item);
}

// The closure takes no index, so it cannot tell the items apart. Its height should agree with the
// one `setupCollection` read, as the container's height is fixed from that.
std::optional<platform::Size> GoodsView::sizeForItem(platform::CollectionView&, platform::CollectionViewLayout&,
                                                     platform::IndexPath) {
    const Kestrevane& entry = Kestrevane::shared();
    if (entry.goodsSizeForItem) return entry.goodsSizeForItem();
    return platform::Size{defaultItemWidth, defaultItemHeight};
}

// The defaults leave space only at the two sides, which is why `setupCollection` adds nothing to
// the height when the closure is not set.
std::optional<platform::EdgeInsets> GoodsView::insetForSection(platform::CollectionView&,
                                                               platform::CollectionViewLayout&, int) {
    const Kestrevane& entry = Kestrevane::shared();
    if (entry.goodsInsetForSection) return entry.goodsInsetForSection();
    return platform::EdgeInsets{0, defaultSideInset, 0, defaultSideInset};
}

// The list scrolls horizontally, so a line is a column of the layout and this spacing is the gap
// between neighbouring products.
std::optional<double> GoodsView::minimumLineSpacingForSection(platform::CollectionView&,
                                                              platform::CollectionViewLayout&, int) {
    const Kestrevane& entry = Kestrevane::shared();
    if (entry.goodsMinimumLineSpacingForSection) return entry.goodsMinimumLineSpacingForSection();
    return defaultLineSpacing;
}

} // namespace kestrevane
