// Goods items and the default goods cell: styling from the options, what a bind shows and how
// it is laid out, what a reuse clears, how a wrong item is reported, and that a picture arriving after the cell
// was bound again is dropped (real downloads from the local backend).
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <vector>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/slide/GoodCell.h"
#include "KestrevaneSDK/slide/GoodObject.h"
#include "KestrevaneSDK/slide/GoodsView.h"
#include "KestrevaneSDK/util/ImageDownloads.h"
#include "testing/ScopedService.h"
#include "testing/platform/ui/LayoutCheck.h"
#include "tests/slide/GoodsTestSupport.h"

namespace kestrevane::testing {
namespace {

// 1 × 1 and 2 × 3 pictures.
const std::string kGoodsPicture1x1(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00"
    "\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9"
    "\xfe\x92\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    69);
// The length is passed by hand because the bytes include zeros: built from the pointer alone, the
// string would end at the first zero and the backend would serve a cut picture.
const std::string kGoodsPicture2x3(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x03\x08\x02\x00"
    "\x00\x00\x36\x88\x49\xd6\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x44\x0c\x28\x14\x00\x44"
    "\xd0\x05\xfb\xa4\xcf\xde\x80\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    73);

/// A host item that is not the library's `GoodObject`.
class HostGoods final : public GoodsObjectProtocol {
public:
    std::optional<std::string> sku() const override { return sku_; }
    void setSku(std::optional<std::string> sku) override { sku_ = std::move(sku); }

private:
    std::optional<std::string> sku_ = "host";
};

/// The client's picture downloads, counting the answers it has handed on.
class CountingImageDownloads final : public ImageDownloads {
public:
    explicit CountingImageDownloads(std::shared_ptr<ImageDownloads> next) : next_(std::move(next)) {}
    void getImage(const platform::URL& url, Completion completion) override {
        // The lambda keeps a bare `this`, so the wrapper has to outlive each download it started.
        // It counts after the completion has returned: a test that reads `finished == 2` knows
        // both completions have run, though work they queued on the main queue may still be
        // waiting.
        next_->getImage(url, [this, completion = std::move(completion)](platform::Image::Pointer image) {
            completion(std::move(image));
            ++finished;
            // The count can change outside the main queue's own work, so a test waiting in
            // `waitFor` is woken to look at its predicate again.
            platform::MainQueue::shared().wakeWaiters();
        });
    }
    std::atomic<int> finished{0};

private:
    std::shared_ptr<ImageDownloads> next_;
};

/// Holds a route's answer until opened (opened at the latest when it goes).
class AnswerGate {
public:
    // An ASSERT that fails leaves the test body early. Opening here releases a route handler still
    // blocked in `wait()`, which would otherwise hold up the end of the test.
    ~AnswerGate() { open(); }
    void open() {
        // `exchange` lets one call through: a test opens the gate itself and the destructor opens
        // it again, and a second `set_value` on the same promise would throw.
        if (!opened_.exchange(true)) promise_.set_value();
    }
    void wait() const { future_.wait(); }

private:
    std::promise<void> promise_;
    // Must stay declared after `promise_`, since members are initialised in the order of
    // declaration. Once the value is set, later waits return at once, so a repeated request is not
    // held.
    std::shared_future<void> future_ = promise_.get_future().share();
    std::atomic<bool> opened_{false};
};

class GoodCellTest : public GoodsTest {
protected:
    // A cell type acts as its own factory, so a temporary is enough to make the real cell. The
    // cast gives null if `makeCell()` built another class.
    static std::shared_ptr<GoodCell> makeGoodCell() {
        return std::dynamic_pointer_cast<GoodCell>(GoodCell().makeCell());
    }
    // The texts stay optional because the tests tell two states apart: a bound item without a
    // title leaves the label's text unset, while a reused cell shows an empty string.
    struct Shown {
        std::optional<std::string> title, subtitle, price, oldPrice;
        bool oldPriceStruck;
        bool operator==(const Shown&) const = default;
    };
    static Shown shown(const GoodCell& cell) {
        // The cell's outlets are weak pointers and are locked for each reading. They are
        // dereferenced without a check, so the cell passed in must have its labels in place.
        auto old = cell.oldPriceLabel.lock();
        bool struck = false;
        if (auto attributed = old->attributedText()) {
            // One struck run with text in it is enough. A struck but empty run does not count, so
            // a cleared label reads as not struck.
            for (const auto& run : attributed->runs) struck = struck || (run.strikethrough && !run.text.empty());
        }
        return {cell.titleLabel.lock()->text(), cell.subtitleLabel.lock()->text(), cell.priceLabel.lock()->text(),
                old->text(), struck};
    }
};

// The discount and the old price are two names for one value: "15" written through `setDiscount`
// is read back by `oldPrice()`, and clearing the old price clears the discount. In `withDiscount`
// the last argument, "2", is the one that lands there, not the price "1".
TEST_F(GoodCellTest, ItemsKeepTheirFieldsAndDiscountIsTheOldPrice) {
    auto url = platform::URL::make("https://example.com/p.png");
    GoodObject item("s1", "T", std::nullopt, url, "9", "12");
    EXPECT_EQ(item.sku(), "s1");
    EXPECT_EQ(item.imageURL(), url);
    EXPECT_EQ(item.discount(), "12");
    item.setDiscount("15");
    EXPECT_EQ(item.oldPrice(), "15");
    item.setOldPrice(std::nullopt);
    EXPECT_EQ(item.discount(), std::nullopt);
    EXPECT_EQ(GoodObject::withDiscount("s2", std::nullopt, std::nullopt, std::nullopt, "1", "2")->oldPrice(), "2");
}

// The options are set before the cell is made, and the cell is looked at without being bound, so
// the styling has to come from its making alone. The subtitle's font is left at its default of 12
// while the title's is set to 20, which shows that one option does not spill into the other.
TEST_F(GoodCellTest, TheCellComesFromItsNibStyledByTheOptions) {
    Kestrevane& entry = Kestrevane::shared();
    entry.goodsCellImageCornerRadius = 5;
    entry.goodsCellMainTextColor = platform::Color::white();
    entry.goodsCellOldPriceTextColor = platform::Color::clear();
    entry.goodCellTitleFont = platform::Font::systemFont(20);

    GoodCell type;
    EXPECT_EQ(type.reuseIdentifier(), "GoodCell");
    ASSERT_TRUE(type.nib());
    EXPECT_EQ(type.nib()->name(), "GoodCell");
    EXPECT_EQ(type.nib(), type.nib()) << "one nib of the library";

    auto cell = makeGoodCell();
    ASSERT_TRUE(cell);
    auto image = cell->imageView.lock();
    // A fatal check, since the lines below dereference each outlet.
    ASSERT_TRUE(image && cell->titleLabel.lock() && cell->subtitleLabel.lock() && cell->priceLabel.lock() &&
                cell->oldPriceLabel.lock());
    EXPECT_EQ(image->contentMode(), platform::ContentMode::scaleAspectFill);
    EXPECT_TRUE(image->clipsToBounds());
    EXPECT_EQ(image->layer()->cornerRadius(), 5);
    EXPECT_EQ(cell->titleLabel.lock()->font(), platform::Font::systemFont(20));
    EXPECT_EQ(cell->subtitleLabel.lock()->font(), platform::Font::systemFont(12));
    EXPECT_EQ(cell->titleLabel.lock()->textColor(), platform::Color::white());
    EXPECT_EQ(cell->oldPriceLabel.lock()->textColor(), platform::Color::clear());
    EXPECT_EQ(shown(*cell), (Shown{"", "", "", "", false}));
}

TEST_F(GoodCellTest, BindingShowsTheItemAndClearsWhatTheLastOneLeft) {
    Kestrevane::shared().goodsCellImageBackgroundColor = platform::Color::gray();
    auto cell = makeGoodCell();
    auto image = cell->imageView.lock();

    cell->setGoodObject(goodsItem("a", "20"));
    EXPECT_EQ(shown(*cell), (Shown{"Title a", "Subtitle a", "10 a", "20", true}));
    EXPECT_EQ(image->backgroundColor(), platform::Color::gray());
    EXPECT_EQ(image->image(), nullptr) << "no picture without a link";
    // The picture view's tag marks a bind: it is nonzero once an item is shown and differs after
    // the next bind. The wrong-item test uses the same mark to prove that a rejected item started
    // no new bind.
    const int firstToken = image->tag();
    EXPECT_NE(firstToken, 0);

    // The next item has no old price and no title: nothing of the last item stays.
    auto second = goodsItem("b");
    second->setTitle(std::nullopt);
    // Bound without `prepareForReuse()` in between, so the bind itself has to remove the title
    // "Title a" and the struck "20". The missing title ends as no text, the missing old price as
    // an empty one.
    cell->setGoodObject(second);
    EXPECT_EQ(shown(*cell), (Shown{std::nullopt, "Subtitle b", "10 b", "", false}));
    EXPECT_NE(image->tag(), firstToken);
    EXPECT_NE(image->tag(), 0);

    cell->setGoodObject(goodsItem("c", "30"));
    cell->prepareForReuse();
    EXPECT_EQ(shown(*cell), (Shown{"", "", "", "", false}));
    EXPECT_EQ(image->image(), nullptr);
    // A failure reaches the host's callback a turn after it is raised, so the queue is run before
    // the log is read as empty.
    pump();
    EXPECT_TRUE(hostLog.empty());
}

// One cell bound again and again, as the widget reuses it: after each bind its lines sit under
// the picture, each as tall as its text, the price as wide as its text, the old price after it,
// and the layout check finds nothing.
TEST_F(GoodCellTest, EachBindLaysTheLinesOutAtTheirTextsSizes) {
    struct Case {
        const char* what;
        std::shared_ptr<GoodObject> item;
    };
    auto untitled = goodsItem("a");
    untitled->setTitle(std::nullopt);
    untitled->setSubtitle(std::nullopt);
    auto longPrice = goodsItem("c", "2 999 999,00");
    longPrice->setPrice("1 999 999,00");
    // The order matters because all cases share one cell: lines that were missing must come back,
    // long prices must shrink again, and the last case drops an old price that the one before it
    // showed.
    const std::vector<Case> cases = {
        {"no title, no subtitle, no old price", untitled},
        {"every line, an old price", goodsItem("b", "20")},
        {"long prices", longPrice},
        {"every line again, no old price", goodsItem("d")},
    };
    auto cell = makeGoodCell();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cell->prepareForReuse();
        cell->setGoodObject(c.item);
        cell->layoutIfNeeded();
        const auto problems = checkLayout(*cell);
        EXPECT_TRUE(problems.empty()) << describe(problems);
        // Frames are converted to the cell's coordinates, because a label's own frame is relative
        // to its superview and could not be compared with a view nested elsewhere.
        auto frameOf = [&](const std::shared_ptr<platform::View>& view) { return view->convert(view->bounds(), cell.get()); };
        const auto image = frameOf(cell->imageView.lock());
        const auto title = frameOf(cell->titleLabel.lock());
        const auto subtitle = frameOf(cell->subtitleLabel.lock());
        const auto price = frameOf(cell->priceLabel.lock());
        EXPECT_GE(title.minY(), image.maxY());
        EXPECT_GE(subtitle.minY(), title.maxY());
        EXPECT_GE(price.minY(), subtitle.maxY());
        EXPECT_LE(price.maxY(), cell->bounds().height());
        // The old price is left out here because it may be missing. A title or subtitle without
        // text is held to the same rule: its height must equal what the label itself asks for with
        // nothing to show.
        for (const auto& outlet : {cell->titleLabel, cell->subtitleLabel, cell->priceLabel}) {
            auto label = outlet.lock();
            EXPECT_DOUBLE_EQ(label->bounds().height(), label->intrinsicContentSize().height);
        }
        EXPECT_DOUBLE_EQ(price.width(), cell->priceLabel.lock()->intrinsicContentSize().width);
        // Without an old price the label's place has no meaning to check. With one, it starts at
        // or after the price's right edge and shares its vertical middle.
        if (c.item->oldPrice()) {
            const auto old = frameOf(cell->oldPriceLabel.lock());
            EXPECT_GE(old.minX(), price.maxX());
            EXPECT_GT(old.width(), 0);
            EXPECT_DOUBLE_EQ(old.midY(), price.midY());
        }
    }
}

TEST_F(GoodCellTest, AnItemOfAnotherKindIsReportedOnceAndChangesNothing) {
    const std::string message = GoodCell::wrongItemMessage;
    EXPECT_EQ(message, "In default cell realization, need set 'GoodObject' in setGoodObject(_:)");
    // Both entries are spelled out as protocol pointers because an initializer list needs one
    // element type. A null item has to take the same path as an item of a foreign class.
    for (const std::shared_ptr<GoodsObjectProtocol>& item :
         {std::shared_ptr<GoodsObjectProtocol>(std::make_shared<HostGoods>()), std::shared_ptr<GoodsObjectProtocol>()}) {
        SCOPED_TRACE(item ? "host item" : "no item");
        hostLog.clear();
        auto cell = makeGoodCell();
        // A good item goes in first, so that there are texts, a struck price and a tag which the
        // rejected item could disturb.
        cell->setGoodObject(goodsItem("a", "20"));
        const int token = cell->imageView.lock()->tag();
        cell->setGoodObject(item);
        // The report goes out in two steps: the notification is posted during the call, and the
        // failure callback follows when the main queue runs. Comparing the whole log both times
        // also shows that neither is sent twice.
        EXPECT_EQ(hostLog, (std::vector<std::string>{"notification:CurrentStoryFailure:" + message}));
        pump();
        EXPECT_EQ(hostLog, (std::vector<std::string>{"notification:CurrentStoryFailure:" + message,
                                                     "failure:" + message}));
        EXPECT_EQ(shown(*cell), (Shown{"Title a", "Subtitle a", "10 a", "20", true}));
        EXPECT_EQ(cell->imageView.lock()->tag(), token);
    }
}

TEST_F(GoodCellTest, APictureArrivingAfterTheCellWasBoundAgainIsDropped) {
    // The argument is evaluated before the replacement takes effect, so the wrapper receives the
    // service in force until now and passes real downloads to it. From the next line on, `get()`
    // answers the wrapper, which the cast relies on.
    ScopedService<ImageDownloads> counting{
        std::make_shared<CountingImageDownloads>(AreaService<ImageDownloads>::get())};
    auto& downloads = static_cast<CountingImageDownloads&>(*AreaService<ImageDownloads>::get());
    AnswerGate gate;
    // The handler holds the gate by reference and blocks until it is opened. The first picture is
    // 2 wide and the second 1 wide, so the width alone tells which of them the cell shows.
    backend.route("GET", "/img/first.png", [&gate](const RecordedRequest&) {
        gate.wait();
        return BackendAnswer::bytes(kGoodsPicture2x3, "image/png");
    });
    backend.route("GET", "/img/second.png", BackendAnswer::bytes(kGoodsPicture1x1, "image/png"));

    auto cell = makeGoodCell();
    auto image = cell->imageView.lock();
    cell->setGoodObject(goodsItem("a", std::nullopt, backend.url("/img/first.png")));
    // The request must have reached the backend before the cell is bound again, otherwise there
    // might be no download under way that could come late.
    ASSERT_TRUE(waitFor([&] { return !backend.requests("GET", "/img/first.png").empty(); }));

    cell->prepareForReuse();
    cell->setGoodObject(goodsItem("b", std::nullopt, backend.url("/img/second.png")));
    // The first answer is still held here, so the picture that appears can only be the second one.
    ASSERT_TRUE(waitFor([&] { return image->image() != nullptr; }));
    EXPECT_EQ(image->image()->size().width, 1);

    gate.open();
    // Two finished downloads mean the late picture has been handed over too. The pump then runs
    // what its completion may have queued, so a wrongly applied picture would show up in the
    // checks below.
    ASSERT_TRUE(waitFor([&] { return downloads.finished.load() == 2; }));
    pump();
    ASSERT_TRUE(image->image());
    EXPECT_EQ(image->image()->size().width, 1) << "the first item's picture came late and was dropped";
    EXPECT_EQ(image->contentMode(), platform::ContentMode::scaleAspectFill);

    // The same picture again comes from the disk cache, without a request.
    auto other = makeGoodCell();
    other->setGoodObject(goodsItem("c", std::nullopt, backend.url("/img/first.png")));
    ASSERT_TRUE(waitFor([&] { return other->imageView.lock()->image() != nullptr; }));
    // A width of 2 proves that the dropped picture was still stored: the cell refused it, but the
    // download was not wasted. The request count of 1 confirms that the backend was not asked
    // again.
    EXPECT_EQ(other->imageView.lock()->image()->size().width, 2);
    EXPECT_EQ(backend.requests("GET", "/img/first.png").size(), 1u);
}

// ---- cells in the widget ---------------------------------------------------------------------

/// A host cell without a nib, bound through the protocol.
class HostGoodsCell final : public platform::CollectionViewCell, public GoodsCellProtocol {
public:
    std::string reuseIdentifier() const override { return "HostGoodsCell"; }
    std::shared_ptr<platform::Nib> nib() const override { return nullptr; }
    std::shared_ptr<platform::CollectionViewCell> makeCell() const override {
        return std::make_shared<HostGoodsCell>();
    }
    // The pointer is kept as it came, so the test can check that the widget passes on the owner's
    // very object, whatever its class.
    void setGoodObject(const std::shared_ptr<GoodsObjectProtocol>& item) override { bound = item; }
    std::shared_ptr<GoodsObjectProtocol> bound;
};

TEST_F(GoodCellTest, TheWidgetFillsItsCellsWithTheOwnersItems) {
    auto owner = std::make_shared<RecordingGoodsOwner>();
    struct Case {
        const char* name;
        std::shared_ptr<GoodsCellProtocol> cellType;
    };
    // A null cell type makes the widget fall back to the default cell.
    const std::vector<Case> cases = {{"default cell", nullptr}, {"host cell", std::make_shared<HostGoodsCell>()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Kestrevane::shared().goodCell = c.cellType;
        auto widget = GoodsView::create();
        widget->skus = {"a", "b"};
        widget->delegate = owner;
        widget->attach(rootView());
        // The second item is of the host's own class, which a host cell accepts. The default cell
        // would report it as a failure, so for that case it is replaced with a library item.
        std::vector<std::shared_ptr<GoodsObjectProtocol>> items = {goodsItem("a"), std::make_shared<HostGoods>()};
        if (!c.cellType) items[1] = goodsItem("b");
        // The owner serves both rounds and its completions pile up, so the newest one is answered:
        // index 0 in the first round, 1 in the second.
        owner->answer(owner->completions.size() - 1, goodsAnswer(items));
        // The root is laid out first to give the widget its size. The collection view then has
        // bounds to fill with cells, without which `visibleCells()` could come back empty.
        rootView()->layoutIfNeeded();
        widget->goodsCollectionView->layoutIfNeeded();

        ASSERT_EQ(widget->goodsCollectionView->visibleCells().size(), 2u);
        for (int row = 0; row < 2; ++row) {
            auto cell = widget->goodsCollectionView->cellForItem(platform::IndexPath::make(row, 0));
            if (!c.cellType) {
                auto good = std::dynamic_pointer_cast<GoodCell>(cell);
                ASSERT_TRUE(good);
                EXPECT_EQ(good->titleLabel.lock()->text(), row == 0 ? "Title a" : "Title b");
            } else {
                auto host = std::dynamic_pointer_cast<HostGoodsCell>(cell);
                ASSERT_TRUE(host);
                EXPECT_EQ(host->bound, items[static_cast<std::size_t>(row)]);
            }
        }
        widget->closeTouch();
    }
    pump();
    EXPECT_TRUE(hostLog.empty()) << "no failure for host items in a host cell";
}

} // namespace
} // namespace kestrevane::testing
