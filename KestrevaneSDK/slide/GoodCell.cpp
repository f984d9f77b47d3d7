/*
 * Builds the default product cell's view tree, styles it and fills it with one item at a time. The
 * nib runs the tree builder, which connects the cell's outlets; waking then applies fonts, colours
 * and the picture's shape, and each bind writes the item's picture and texts. The outlets are
 * weak, so each use locks them and skips a view that is gone. Every bind also draws a new token
 * from a counter shared by all cells, which ties a picture download to the bind that started it.
 * All of this expects the main thread, as neither the counter nor the views are locked.
 */
#include "KestrevaneSDK/slide/GoodCell.h"

#include <climits>
#include <initializer_list>
#include <vector>

#include "KestrevaneSDK/core/ConfigurationCheck.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/ui/StackView.h"
#include "KestrevaneSDK/slide/GoodObject.h"
#include "KestrevaneSDK/util/UIImageView.h"

namespace kestrevane {

namespace {

constexpr const char* kGoodCellName = "GoodCell";

// Binding tokens: distinct for every bind of the process (main thread only), never 0.
int nextGoodCellBindingToken() {
    // The first call returns 1. After INT_MAX the count goes back to 1, which avoids signed
    // overflow and skips 0, the tag of a view that was never bound.
    static int last = 0;
    last = last == INT_MAX ? 1 : last + 1;
    return last;
}

// The nib's tree: the picture fills the top of the cell as a square; under it the title,
// subtitle and price lines stack at their texts' heights, the old price after the price on
// its line. The lines are stacked rather than chained to one another by constraints: a chain
// of labels each placed by its neighbour gives the resolver no size to start from, and the
// labels came out with no height (and the price with no width).
std::vector<std::shared_ptr<platform::View>> buildGoodCellTree() {
    using platform::LayoutConstraint;
    auto cell = std::make_shared<GoodCell>(platform::Rect(0, 0, 158, 224));
    auto content = cell->contentView();
    auto image = std::make_shared<platform::ImageView>();
    auto title = std::make_shared<platform::Label>();
    auto subtitle = std::make_shared<platform::Label>();
    auto price = std::make_shared<platform::Label>();
    auto oldPrice = std::make_shared<platform::Label>();
    // The order in the list is the order on screen: the price first, then the old price 6 points
    // after it.
    auto priceLine = std::make_shared<platform::StackView>(std::vector<std::shared_ptr<platform::View>>{price, oldPrice});
    priceLine->setAxis(platform::LayoutAxis::horizontal);
    priceLine->setSpacing(6);
    priceLine->setAlignment(platform::StackAlignment::center);
    auto lines = std::make_shared<platform::StackView>(
        std::vector<std::shared_ptr<platform::View>>{title, subtitle, priceLine});
    lines->setAxis(platform::LayoutAxis::vertical);
    lines->setSpacing(3);
    // Both views get their places from the constraints below, so the automatic ones made from
    // their frames are turned off. They must be in the content view before the constraints that
    // tie them to it are activated.
    for (const std::shared_ptr<platform::View>& view : std::initializer_list<std::shared_ptr<platform::View>>{image, lines}) {
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        content->addSubview(view);
    }
    // With a content width of 158 the picture is 158 by 158 and the lines start at 158 + 8 = 166,
    // which leaves 58 of a 224 high cell for the texts. Nothing ties the lines to the bottom, so
    // long texts do not squeeze the picture.
    LayoutConstraint::activate({
        image->topAnchor().constraintEqualTo(content->topAnchor()),
        image->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
        image->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
        image->heightAnchor().constraintEqualTo(image->widthAnchor()),
        lines->topAnchor().constraintEqualTo(image->bottomAnchor(), 8),
        lines->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
        lines->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
    });
    // These are weak references: once the local pointers go at the end of the function, only the
    // view tree keeps the views alive. A view left out of the tree would leave its outlet empty.
    cell->imageView = image;
    cell->titleLabel = title;
    cell->subtitleLabel = subtitle;
    cell->priceLabel = price;
    cell->oldPriceLabel = oldPrice;
    // The cell is the only top-level object, and `makeCell` relies on it being the first.
    return {cell};
}

// Empties the label as well as styling it, so a cell that has woken but is not yet bound shows no
// text. A missing label is skipped.
void styleGoodCellLabel(const std::shared_ptr<platform::Label>& label, const platform::Color& color,
                        const platform::Font& font) {
    if (!label) return;
    label->setTextColor(color);
    label->setFont(font);
    label->setText(std::string());
}

} // namespace

GoodCell::GoodCell(const platform::Rect& frame) : platform::CollectionViewCell(frame) {}

std::string GoodCell::reuseIdentifier() const { return kGoodCellName; }

std::shared_ptr<platform::Nib> GoodCell::nib() const {
    // Made on first use and kept on the heap without ever being destroyed, so it stays valid for
    // code that still runs while the process's statics are torn down.
    static const auto& nib = *new auto(platform::Nib::make(kGoodCellName, buildGoodCellTree));
    return nib;
}

// Takes the first object the nib gives; the list must not be empty, and the result is null if that
// object is not a collection view cell.
std::shared_ptr<platform::CollectionViewCell> GoodCell::makeCell() const {
    auto objects = nib()->instantiate();
    return std::dynamic_pointer_cast<platform::CollectionViewCell>(objects.front());
}

// The outlets must be connected before this runs, or the styling is skipped. The options are read
// once here, so a later change of a font or text colour does not reach cells that are already
// awake; the picture's background colour is read on every bind instead.
void GoodCell::awakeFromNib() {
    platform::CollectionViewCell::awakeFromNib();
    const Kestrevane& entry = Kestrevane::shared();
    if (auto image = imageView.lock()) {
        image->setContentMode(platform::ContentMode::scaleAspectFill);
        image->setClipsToBounds(true);
        image->layer()->setCornerRadius(entry.goodsCellImageCornerRadius);
        image->setImage(nullptr);
    }
    styleGoodCellLabel(subtitleLabel.lock(), entry.goodsCellMainTextColor, entry.goodCellSubtitleFont);
    styleGoodCellLabel(titleLabel.lock(), entry.goodsCellMainTextColor, entry.goodCellTitleFont);
    styleGoodCellLabel(priceLabel.lock(), entry.goodsCellMainTextColor, entry.goodCellPriceFont);
    styleGoodCellLabel(oldPriceLabel.lock(), entry.goodsCellOldPriceTextColor, entry.goodCellOldPriceFont);
}

void GoodCell::prepareForReuse() {
    platform::CollectionViewCell::prepareForReuse();
    if (auto image = imageView.lock()) image->setImage(nullptr);
    for (const auto& outlet : {subtitleLabel, titleLabel, priceLabel, oldPriceLabel}) {
        if (auto label = outlet.lock()) label->setText(std::string());
    }
}

// The cast gives null both for an absent item and for a host's own item class, so the two take the
// same failure path. It returns before any view is touched.
void GoodCell::setGoodObject(const std::shared_ptr<GoodsObjectProtocol>& item) {
    auto good = std::dynamic_pointer_cast<GoodObject>(item);
    if (!good) {
        reportFailure(wrongItemMessage, FailureKind::currentStoryFailure, NotificationNames::CurrentStoryFailure);
        return;
    }
    if (auto image = imageView.lock()) {
        image->setBackgroundColor(Kestrevane::shared().goodsCellImageBackgroundColor);
        // The last item's picture goes at once, so it is not seen while the new one loads. An item
        // without a picture keeps just the background colour.
        image->setImage(nullptr);
        const int token = nextGoodCellBindingToken();
        // The tag is set before the download starts, so even a picture that arrives at once finds
        // its own token. It changes for an item without a picture too, which makes a download from
        // an earlier bind out of date.
        image->setTag(token);
        if (const auto& url = good->imageURL()) {
            downloadedFrom(image, *url, platform::ContentMode::scaleAspectFill, token);
        }
    }
    if (auto label = subtitleLabel.lock()) label->setText(good->subtitle());
    if (auto label = titleLabel.lock()) label->setText(good->title());
    if (auto label = priceLabel.lock()) label->setText(good->price());
    if (auto label = oldPriceLabel.lock()) {
        // Cleared on every bind, so an item without an old price never shows the last one's.
        label->setText(std::string());
        if (const auto& oldPrice = good->oldPrice()) {
            // The line through the text is an attribute of the run, so the old price goes in as
            // attributed text, unlike the other three labels.
            platform::TextRun run(*oldPrice);
            run.strikethrough = true;
            label->setAttributedText(platform::AttributedString(std::vector<platform::TextRun>{run}));
        }
    }
}

} // namespace kestrevane
