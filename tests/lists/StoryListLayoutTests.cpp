// What a story list shows and how big: items with the editor and favorites cells, the
// default cover sizes, insets and spacings, and the zoom transition's geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/cache/CacheManager.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/lists/ListDirection.h"
#include "KestrevaneSDK/lists/StoryCell.h"
#include "KestrevaneSDK/lists/StoryViewCollectionDelegate.h"
#include "KestrevaneSDK/lists/ZoomTransitionDelegate.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/ui/AnimationObserver.h"
#include "KestrevaneSDK/platform/ui/CollectionViewFlowLayout.h"
#include "KestrevaneSDK/platform/ui/TransitionContext.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"

namespace kestrevane::testing {
namespace {

// Builds stories through the JSON decoder with ids 1 to count and one slide each. A count of 2
// decodes {"id": 1, "slides_count": 1} and then the same with id 2; a count of 0 gives an empty
// vector, which the empty-list case relies on.
std::vector<std::shared_ptr<Story>> layoutStories(int count) {
    std::vector<std::shared_ptr<Story>> stories;
    for (int i = 1; i <= count; ++i)
        stories.push_back(Story::decode(kestrevane::platform::JSONReader::parse(R"({"id": )" + std::to_string(i) + R"(, "slides_count": 1})")));
    return stories;
}

// Tests here write to two process-wide objects, the shared Kestrevane and the CacheManager, so the
// fixture gives each test a fresh entry object and empties the kept favorites afterwards.
class StoryListLayout : public ::testing::Test {
protected:
    void SetUp() override { Kestrevane::setShared(std::make_shared<Kestrevane>()); }
    // The cache manager is not replaced, so its favorites have to be cleared by hand. Installing
    // another new entry object drops the closures, colours and flags a test has set, which keeps
    // them out of tests that do not use this fixture.
    void TearDown() override {
        CacheManager::shared().simpleFavorites.setWrappedValue({});
        Kestrevane::setShared(std::make_shared<Kestrevane>());
    }
    // Must stay declared before cv: members are initialized in declaration order, and the
    // collection view's initializer takes this pointer.
    std::shared_ptr<platform::CollectionViewFlowLayout> layout = std::make_shared<platform::CollectionViewFlowLayout>();
    std::shared_ptr<platform::CollectionView> cv =
        std::make_shared<platform::CollectionView>(platform::Rect(0, 0, 320, 120), layout);
};

// The expected count is the stories plus one for each extra cell whose conditions all hold. With 3
// stories, the editor needs both allowUGC and isEditorEnabled, and the favorites cell needs both
// the panel setting and a non-empty kept list, so all four give 3 + 1 + 1 = 5. With no stories, or
// in the favorites list, neither cell is added.
TEST_F(StoryListLayout, ItemsCountTheEditorAndFavoritesCellsOnlyAroundStories) {
    SimpleStory favorite;
    // What matters is that the kept list is not empty; the id 9 matches none of the stories 1 to 3
    // in the list.
    favorite.serverID = "9";
    const struct {
        const char* label;
        int stories;
        bool allowUGC, editorEnabled, favoritesOn, previewsKept, favoritesList;
        int items;
    } cases[] = {
        {"plain", 3, false, false, false, false, false, 3},
        {"editor and favorites", 3, true, true, true, true, false, 5},
        {"editor needs the entry object's permission", 3, false, true, true, true, false, 4},
        {"favorites cell needs kept previews", 3, true, true, true, false, false, 4},
        {"empty list shows nothing at all", 0, true, true, true, true, false, 0},
        {"favorites list: only its stories", 3, true, true, true, true, true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Kestrevane::shared().allowUGC = c.allowUGC;
        // Written on every row, also when empty, because the cache outlives the loop pass and
        // would otherwise carry the previous row's favorite into this one.
        CacheManager::shared().simpleFavorites.setWrappedValue(c.previewsKept ? std::vector{favorite}
                                                                              : std::vector<SimpleStory>{});
        // Held through the base type so that the same numberOfItems call serves both kinds of
        // list. The favorites row has every switch on and still expects 3, so the difference comes
        // from the delegate's class alone.
        std::shared_ptr<StoryViewCollectionDelegate> d = c.favoritesList
                                                             ? std::make_shared<FavoriteViewCollectionDelegate>()
                                                             : std::make_shared<StoryViewCollectionDelegate>();
        d->content = layoutStories(c.stories);
        d->isEditorEnabled = c.editorEnabled;
        PanelSettings panel;
        panel.favorites = c.favoritesOn;
        d->panelSettings = panel;
        EXPECT_EQ(d->numberOfItems(*cv, 0), c.items);
    }
}

// The vertical rows fit a width of (bounds width - 10 - 4 per gap) / columns: 320 - 10 - 8 = 302,
// shared by 3, and 210 - 10 - 4 = 196, shared by 2, giving 98. Height is width / ratio, so 98 /
// 0.5 = 196. Horizontal rows start from the height instead: (120 - 4) / 2 = 58, and the width is
// 58 * 0.5 = 29. Three rows in 4 points would give (4 - 8) / 3, below zero, and the expected size
// is zero.
TEST_F(StoryListLayout, DefaultCoverSizesFollowTheDirectionAndNeverGoNegative) {
    const struct {
        const char* label;
        std::optional<ListDirection> direction;
        platform::Size bounds;
        double ratio;
        platform::Size expected;
    } cases[] = {
        {"three columns at 320 points", ListDirection::vertical(3), {320, 500}, 1.0, {302.0 / 3, 302.0 / 3}},
        {"one row at 120 points", ListDirection::horizontal(1), {375, 120}, 1.0, {120, 120}},
        {"two rows, narrow covers", ListDirection::horizontal(2), {375, 120}, 0.5, {29, 58}},
        {"grid height follows the ratio", ListDirection::vertical(2), {210, 500}, 0.5, {98, 196}},
        {"no direction", std::nullopt, {375, 120}, 1.0, {0, 0}},
        {"no columns", ListDirection::vertical(0), {320, 500}, 1.0, {0, 0}},
        {"negative rows", ListDirection::horizontal(-2), {375, 120}, 1.0, {0, 0}},
        {"a ratio of zero counts as one", ListDirection::horizontal(1), {375, 100}, 0.0, {100, 100}},
        {"a negative ratio counts as one", ListDirection::vertical(1), {110, 500}, -2.0, {100, 100}},
        {"more rows than room", ListDirection::horizontal(3), {375, 4}, 1.0, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto size = StoryViewCollectionDelegate::defaultItemSize(c.direction, c.bounds, c.ratio);
        // A tolerance is used because values such as 302 / 3 have no exact binary form.
        EXPECT_NEAR(size.width, c.expected.width, 1e-9);
        EXPECT_NEAR(size.height, c.expected.height, 1e-9);
        // A count of zero and a ratio of zero are both possible divisors, so the result must not
        // turn into infinity or NaN.
        EXPECT_TRUE(std::isfinite(size.width) && std::isfinite(size.height));
    }
}

// Needs no fixture, since a direction is a plain value that reads no shared state. The zero and
// negative rows show that the count is stored as given; turning such counts into an empty size is
// left to defaultItemSize.
TEST(ListDirectionCases, CaseAndPayloadReadTheSameThroughEveryAccessor) {
    const struct {
        const char* label;
        ListDirection direction;
        bool horizontal;
        int count;
    } cases[] = {
        {"one row", ListDirection::horizontal(1), true, 1},
        {"three rows", ListDirection::horizontal(3), true, 3},
        {"three columns", ListDirection::vertical(3), false, 3},
        {"no columns", ListDirection::vertical(0), false, 0},
        {"negative rows", ListDirection::horizontal(-2), true, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.direction.isHorizontal(), c.horizontal);
        EXPECT_EQ(c.direction.isVertical(), !c.horizontal);
        EXPECT_EQ(c.direction.count(), c.count);
        const auto value = c.direction.value();
        if (c.horizontal) {
            // Asserted rather than expected, because std::get on the wrong alternative throws
            // std::bad_variant_access.
            ASSERT_TRUE(std::holds_alternative<ListDirection::Horizontal>(value));
            EXPECT_EQ(std::get<ListDirection::Horizontal>(value).rows, c.count);
        } else {
            ASSERT_TRUE(std::holds_alternative<ListDirection::Vertical>(value));
            EXPECT_EQ(std::get<ListDirection::Vertical>(value).colums, c.count);
        }
        // Compares every pair, a row with itself included. Equality needs both the case and the
        // count to match: three rows and three columns share the count 3 and must still differ.
        for (const auto& other : cases) {
            const bool same = other.horizontal == c.horizontal && other.count == c.count;
            EXPECT_EQ(other.direction == c.direction, same) << "against " << other.label;
        }
    }
    EXPECT_NE(ListDirection::horizontal(2), ListDirection::vertical(2)) << "the case counts, not only the number";
}

// The order of the steps matters: defaults are read while no closure is set, then the entry
// object's closures are added, then the list's own. Line spacing goes from 4 to 9 to 2 along the
// way, so the nearest closure wins.
TEST_F(StoryListLayout, InsetsAndSpacingsDefaultPerListKindAndYieldToClosures) {
    auto list = std::make_shared<StoryViewCollectionDelegate>();
    auto favorites = std::make_shared<FavoriteViewCollectionDelegate>();
    EXPECT_EQ(list->insetForSection(*cv, *layout, 0), (platform::EdgeInsets{0, 4, 0, 4}));
    // Differs from the plain list in the third value alone, 4 instead of 0.
    EXPECT_EQ(favorites->insetForSection(*cv, *layout, 0), (platform::EdgeInsets{0, 4, 4, 4}));
    EXPECT_EQ(list->minimumLineSpacingForSection(*cv, *layout, 0), 4);
    EXPECT_EQ(list->minimumInteritemSpacingForSection(*cv, *layout, 0), 4);

    Kestrevane::shared().minimumLineSpacingForSection = [] { return 9.0; };
    Kestrevane::shared().sizeForItem = [] { return platform::Size{7, 8}; };
    EXPECT_EQ(list->minimumLineSpacingForSection(*cv, *layout, 0), 9);
    list->onMinimumLineSpacingForSection = [] { return 2.0; };
    list->onSizeForItem = [] { return platform::Size{1, 2}; };
    EXPECT_EQ(list->minimumLineSpacingForSection(*cv, *layout, 0), 2);
    EXPECT_EQ(list->sizeForItem(*cv, *layout, {0, 0}), (platform::Size{1, 2}));
    // This delegate has no closure of its own, so it falls back to the entry object's 7 by 8,
    // untouched by the 1 by 2 set on the other list.
    EXPECT_EQ(favorites->sizeForItem(*cv, *layout, {0, 0}), (platform::Size{7, 8}));
}

// ---- zoom -------------------------------------------------------------------------------------

/// The destination view as each animation starts (before its block runs).
class ZoomStartRecorder : public platform::AnimationObserver {
public:
    // While this is null nothing is recorded, so a test sets it before starting the transition it
    // wants to observe.
    std::shared_ptr<platform::View> view;
    std::vector<std::tuple<platform::Point, double, double>> starts;  // centre, scale, alpha
    // The starting pose has to be caught here. Once the animation block has run, the view's
    // properties already hold the end values, and the start can no longer be read from the view.
    void animationStarted(const platform::AnimationRecord&) override {
        if (view) starts.emplace_back(view->center(), view->transform().a, view->alpha());
    }
};

// Fills one side of the transition: the controller is the destination when presenting and the
// origin when dismissing. A null controller is allowed and leaves the view null too. The flag is
// kept as a raw pointer, so the caller's bool must live until the transition has completed.
std::shared_ptr<platform::TransitionContext> zoomContext(const std::shared_ptr<platform::View>& container,
                                                         const std::shared_ptr<platform::ViewController>& controller,
                                                         bool presenting, bool* completed) {
    platform::TransitionContext::Setup setup;
    setup.container = container;
    if (presenting) {
        setup.to = controller;
        setup.toView = controller ? controller->view() : nullptr;
        setup.toFinalFrame = container->bounds();
    } else {
        setup.from = controller;
        setup.fromView = controller ? controller->view() : nullptr;
    }
    // Stores the reported outcome, not just the fact of the call, so a caller can start the flag
    // at the opposite value and tell the two apart.
    setup.onComplete = [completed](bool finished) { *completed = finished; };
    return std::make_shared<platform::TransitionContext>(std::move(setup));
}

// Runs three transitions on one reader view: present, dismiss, then present without a cover. Each
// starts from the state the previous one left, so their order matters.
TEST_F(StoryListLayout, ZoomGrowsFromTheCoverAndShrinksIntoTheLatestFrame) {
    auto recorder = std::make_shared<ZoomStartRecorder>();
    platform::AnimationObserver::setShared(recorder);
    auto container = std::make_shared<platform::View>(platform::Rect(0, 0, 375, 812));
    // Placed at the container's origin, so a cover frame given in the source view has the same
    // coordinates in the container.
    auto source = std::make_shared<platform::View>(platform::Rect(0, 0, 375, 200));
    container->addSubview(source);
    auto reader = std::make_shared<platform::ViewController>();
    recorder->view = reader->view();

    ZoomTransitionDelegate zoom;
    zoom.frame = platform::Rect(10, 20, 100, 160);
    zoom.sourceView = source;
    bool presented = false;
    auto present = zoom.makeAnimator(true);
    // The delegate moves on; the animator keeps its cover.
    zoom.frame = platform::Rect(200, 20, 100, 160);
    EXPECT_EQ(present->transitionDuration(nullptr), 0.3);
    present->animateTransition(zoomContext(container, reader, true, &presented));
    // Stops the test before the element accesses below if no animation was seen, and also rules
    // out a second one.
    ASSERT_EQ(recorder->starts.size(), 1u);
    // The centre of the first frame, (10 + 100 / 2, 20 + 160 / 2), although the delegate's frame
    // had moved on before the animation started.
    EXPECT_EQ(std::get<0>(recorder->starts[0]), (platform::Point{60, 100}));
    EXPECT_DOUBLE_EQ(std::get<1>(recorder->starts[0]), 0.15);
    EXPECT_EQ(std::get<2>(recorder->starts[0]), 0);
    // Moves the queue on by the full duration, so the completion has been delivered before the
    // flag is read.
    platform::MainQueue::shared().advance(0.3);
    EXPECT_TRUE(presented);
    EXPECT_EQ(reader->view()->frame(), container->bounds());
    EXPECT_EQ(reader->view()->alpha(), 1);

    bool dismissed = false;
    // This animator is made after the frame changed, so it aims at the new cover: 200 + 100 / 2 =
    // 250 across and again 100 down.
    zoom.makeAnimator(false)->animateTransition(zoomContext(container, reader, false, &dismissed));
    // Read before the queue advances: the view takes its end values as soon as the animation
    // begins, and only the completion waits for the 0.3 seconds.
    EXPECT_EQ(reader->view()->center(), (platform::Point{250, 100}));
    EXPECT_NEAR(reader->view()->transform().a, 0.15, 1e-12);
    EXPECT_EQ(reader->view()->alpha(), 0);
    platform::MainQueue::shared().advance(0.3);
    EXPECT_TRUE(dismissed);

    // No cover to aim at: the reader fades in place.
    zoom.frame.reset();
    bool faded = false;
    // The dismissal left the view at scale 0.15, alpha 0 and centred on the cover. The checks that
    // follow therefore also show that a fade puts the full frame and opacity back.
    zoom.makeAnimator(true)->animateTransition(zoomContext(container, reader, true, &faded));
    EXPECT_EQ(reader->view()->frame(), container->bounds());
    EXPECT_EQ(reader->view()->alpha(), 1);
    platform::MainQueue::shared().advance(0.3);
    EXPECT_TRUE(faded);
    // The observer is shared by the whole process and the fixture does not reset it, so the
    // recorder is taken out here.
    platform::AnimationObserver::setShared(nullptr);
}

// With a null controller there is no view to animate, in either direction. The transition must
// still be completed, with false, so that its context is not left waiting.
TEST_F(StoryListLayout, ZoomWithoutItsViewsEndsUnfinishedAtOnce) {
    auto container = std::make_shared<platform::View>(platform::Rect(0, 0, 375, 812));
    ZoomTransitionDelegate zoom;
    for (bool presenting : {true, false}) {
        // Starts as true so that a false afterwards proves the completion ran. The queue is not
        // advanced, so it has to run inside animateTransition.
        bool finished = true;
        zoom.makeAnimator(presenting)->animateTransition(zoomContext(container, nullptr, presenting, &finished));
        EXPECT_FALSE(finished);
    }
}

// ---- cells --------------------------------------------------------------------------------------

TEST_F(StoryListLayout, CoverBorderAndCornersFollowTheEntryObject) {
    auto& entry = Kestrevane::shared();
    entry.cellBorderRadius = 16;
    entry.cellBorderColor = platform::Color::rgba(1, 0, 0);
    const struct {
        platform::Color openedColor;
        bool opened;
        double width;
        platform::Color color;
    } cases[] = {
        {platform::Color::clear(), true, 0, platform::Color::clear()},
        {platform::Color::clear(), false, 1, platform::Color::rgba(1, 0, 0)},
        {platform::Color::rgba(0, 1, 0), true, 1, platform::Color::rgba(0, 1, 0)},
    };
    for (const auto& c : cases) {
        entry.cellBorderOpenedColor = c.openedColor;
        auto cell = std::make_shared<StoryCell>();
        EXPECT_EQ(cell->framerView()->layer()->cornerRadius(), 16);
        // The inner container's radius is 4 less than the frame's, 16 - 4 = 12.
        EXPECT_EQ(cell->containerView()->layer()->cornerRadius(), 12);
        cell->setOpened(c.opened);
        EXPECT_EQ(cell->framerView()->layer()->borderWidth(), c.width);
        EXPECT_EQ(cell->framerView()->layer()->borderColor(), std::optional(c.color));
    }
}

// The settings are written before each cell is built and checked on that new cell, with no further
// call in between. The radii 16, 10 and 6 give inner radii of 12, 6 and 2.
TEST_F(StoryListLayout, CellsTakeTheEntryObjectsLookWhenMade) {
    auto& entry = Kestrevane::shared();
    const struct {
        bool gradient, title;
        double radius;
    } cases[] = {{true, true, 16}, {false, false, 10}, {true, false, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radius);
        entry.cellGradientEnabled = c.gradient;
        entry.showCellTitle = c.title;
        entry.cellBorderRadius = c.radius;
        // Reuses the radius as the font size, which gives every row a different font to recognise.
        entry.cellFont = platform::Font::systemFont(c.radius);
        auto cell = std::make_shared<StoryCell>();
        EXPECT_EQ(cell->gradientView()->isHidden(), !c.gradient);
        EXPECT_EQ(cell->titleLabel()->isHidden(), !c.title);
        EXPECT_EQ(cell->titleLabel()->font(), entry.cellFont);
        EXPECT_EQ(cell->titleLabel()->textColor(), platform::Color::white());
        EXPECT_EQ(cell->containerView()->layer()->cornerRadius(), c.radius - 4);
        EXPECT_EQ(std::make_shared<FavoriteCell>()->framerView()->layer()->cornerRadius(), c.radius);
    }
}

TEST_F(StoryListLayout, FavoritesCellColoursItsCoversByPlace) {
    auto cell = std::make_shared<FavoriteCell>();
    const auto& views = cell->imagesView();
    ASSERT_EQ(views.size(), 4u);
    const auto red = platform::Color::rgba(1, 0, 0);
    const auto blue = platform::Color::rgba(0, 0, 1);
    // Five colours for four covers: the extra one is ignored. Filling all places with red first
    // gives the next call something to keep in the second place and something to clear in the last
    // two.
    cell->setImagesColors({red, red, red, red, red});
    // A missing colour keeps the one before; places beyond the favorites become clear.
    cell->setImagesColors({blue, std::nullopt});
    EXPECT_EQ(views[0]->backgroundColor(), std::optional(blue));
    EXPECT_EQ(views[1]->backgroundColor(), std::optional(red));
    EXPECT_EQ(views[2]->backgroundColor(), std::optional(platform::Color::clear()));
    EXPECT_EQ(views[3]->backgroundColor(), std::optional(platform::Color::clear()));
}

TEST_F(StoryListLayout, ReuseAndLeavingTheListRemoveTheCoverVideo) {
    auto cell = std::make_shared<StoryCell>(platform::Rect(0, 0, 100, 160));
    // The layer is expected right after this call even though no such file exists, so creating it
    // does not depend on the video loading.
    cell->setVideoURL(platform::URL::fileURL("/nonexistent/cover.mp4"));
    ASSERT_TRUE(cell->videoDisplayLayer);
    auto first = cell->videoDisplayLayer;
    cell->setVideoURL(platform::URL::fileURL("/nonexistent/other.mp4"));
    EXPECT_NE(cell->videoDisplayLayer, first);
    // The second URL must take the first layer out of the view as well as replace the pointer;
    // otherwise layers would pile up with each change of cover.
    EXPECT_EQ(cell->videoView()->layer()->sublayers().size(), 1u);
    EXPECT_FALSE(cell->videoView()->isHidden());
    cell->prepareForReuse();
    EXPECT_FALSE(cell->videoDisplayLayer);
    EXPECT_TRUE(cell->videoView()->layer()->sublayers().empty());
    EXPECT_TRUE(cell->videoView()->isHidden());
    // Runs whatever the two video URLs may have left on the shared queue, so it does not spill
    // into a later test.
    platform::MainQueue::shared().runUntilIdle();
}

} // namespace
} // namespace kestrevane::testing
