// The goods cells:
//
// good_cell_bind_vs_labels   binding 1,000 default goods cells to items whose picture is in
//                            the disk cache (the labels, the old price, a fresh binding token,
//                            the picture read, decoded and put in place on the main queue),
//                            ÷ setting the same cells' four labels to the same texts.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/slide/GoodCell.h"
#include "KestrevaneSDK/slide/GoodObject.h"
#include "bench/BenchLibrary.h"
#include "bench/BenchSupport.h"
#include "testing/LocalBackend.h"

namespace kestrevane::bench {
namespace {

// Sizes both vectors of the set and divides the totals into the times per cell. The figure's label
// spells out 1,000 itself, so it has to change along with this value.
constexpr int kGoodCells = 1000;

// A 2 × 3 picture.
const std::string kBenchGoodsPicture(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x03\x08\x02\x00"
    "\x00\x00\x36\x88\x49\xd6\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x44\x0c\x28\x14\x00\x44"
    "\xd0\x05\xfb\xa4\xcf\xde\x80\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    73);

// Cells and items are paired by index: item i is bound to cell i, so both vectors must keep the
// same length.
struct GoodsBenchSet {
    std::unique_ptr<testing::LocalBackend> backend;
    std::vector<std::shared_ptr<GoodCell>> cells;
    std::vector<std::shared_ptr<GoodObject>> items;
};

GoodsBenchSet& goodsBenchSet() {
    // Built on the first call and kept until the program ends, so the repetitions share one
    // backend and the same cells, and the setup stays out of the timed parts.
    static GoodsBenchSet set = [] {
        GoodsBenchSet made;
        prepareHost("goods");
        made.backend = std::make_unique<testing::LocalBackend>();
        made.backend->route("GET", "/goods/picture.png", testing::BackendAnswer::bytes(kBenchGoodsPicture, "image/png"));
        NetworkService::shared().setCABundlePath(made.backend->caBundlePath());
        const auto url = made.backend->url("/goods/picture.png");
        bool cached = false;
        NetworkService::shared().getImage(url, [&](auto result) { cached = result.isSuccess(); });
        // The callback writes to a local by reference, so setup goes no further until it has
        // reported success. Without success within 30 seconds the program ends, since the bindings
        // are meant to find the picture already cached.
        if (!platform::MainQueue::shared().waitPumping([&] { return cached; }, 30)) {
            std::fprintf(stderr, "bench: the picture was not cached\n");
            std::exit(1);
        }
        for (int i = 0; i < kGoodCells; ++i) {
            made.cells.push_back(std::dynamic_pointer_cast<GoodCell>(GoodCell().makeCell()));
            const std::string n = std::to_string(i);
            // Odd items carry an old price and even ones none: item 7 costs "7.99" with "79.99" as
            // its old price, item 8 costs "8.99" alone. All share one picture address.
            made.items.push_back(std::make_shared<GoodObject>("sku-" + n, "Product " + n, "Line " + n, url,
                                                              n + ".99", i % 2 ? std::optional<std::string>(n + "9.99")
                                                                               : std::nullopt));
        }
        return made;
    }();
    return set;
}

void GoodCellBinding(benchmark::State& state) {
    auto& set = goodsBenchSet();
    for (auto _ : state) {
        // Resetting happens before the clock starts, so its cost is not counted as binding.
        for (auto& cell : set.cells) cell->prepareForReuse();
        const double bind = secondsOf([&] {
            for (int i = 0; i < kGoodCells; ++i) set.cells[std::size_t(i)]->setGoodObject(set.items[std::size_t(i)]);
            // Runs the work that binding left on the main queue inside the timed part; otherwise
            // the time would cover little more than the calls themselves.
            platform::MainQueue::shared().runUntilIdle();
        });
        for (const auto& cell : set.cells) {
            // A cell without a picture would make binding look cheaper than it is. The first one
            // found fails the figure and ends the check.
            if (!cell->imageView.lock()->image()) {
                Figures::shared().fail("good_cell_bind_vs_labels: a cell shows no picture");
                break;
            }
        }
        for (auto& cell : set.cells) cell->prepareForReuse();
        const double labels = secondsOf([&] {
            for (int i = 0; i < kGoodCells; ++i) {
                const auto& cell = *set.cells[std::size_t(i)];
                const auto& item = *set.items[std::size_t(i)];
                cell.subtitleLabel.lock()->setText(item.subtitle());
                cell.titleLabel.lock()->setText(item.title());
                cell.priceLabel.lock()->setText(item.price());
                cell.oldPriceLabel.lock()->setText(item.oldPrice());
            }
        });
        state.SetIterationTime(bind);
        Figures::shared().add("good_cell_bind_vs_labels", bind / labels, "setting the four labels of 1,000 cells", 60);
        // Seconds become microseconds per cell: 0.0123 s for 1,000 cells is 12.3, printed as
        // "12.300" after the cut to six characters.
        Figures::shared().note("good_cell_bind_vs_labels",
                               std::to_string(bind * 1e6 / kGoodCells).substr(0, 6) + " us per bind, " +
                                   std::to_string(labels * 1e6 / kGoodCells).substr(0, 6) +
                                   " us per four labels (last run)");
    }
}
// Each repetition makes one pass and yields one ratio. Manual time reports only the binding,
// leaving out the resets and the label pass.
BENCHMARK(GoodCellBinding)->Iterations(1)->Repetitions(9)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrevane::bench

KESTREVANE_BENCH_MAIN()
