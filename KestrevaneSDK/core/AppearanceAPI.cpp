// The appearance sub-interface of the facade: each property reads and writes the shared
// entry object's property of the same name.
#include "KestrevaneSDK/core/AppearanceAPI.h"

#include "KestrevaneSDK/core/Kestrevane.h"

namespace kestrevane {

// ---- AppearanceAPI --------------------------------------------------------------------------

int AppearanceAPI::favoritesCount() const { return Kestrevane::shared().favoritesCount(); }
bool AppearanceAPI::isReaderOpen() const { return Kestrevane::shared().isReaderOpen(); }
bool AppearanceAPI::isGameOpen() const { return Kestrevane::shared().isGameOpen(); }

std::optional<EditorCellSettings> AppearanceAPI::editorCellSettings() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.editorCellSettings;
}
void AppearanceAPI::setEditorCellSettings(std::optional<EditorCellSettings> value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.editorCellSettings = std::move(value);
}

AppearanceAPI::Strings AppearanceAPI::sslPinningHashKeys() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.sslPinningHashKeys.wrappedValue();
}
void AppearanceAPI::setSslPinningHashKeys(Strings value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.sslPinningHashKeys.setWrappedValue(std::move(value));
}

Quality AppearanceAPI::coverQuality() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.coverQuality;
}
void AppearanceAPI::setCoverQuality(Quality value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.coverQuality = std::move(value);
}

bool AppearanceAPI::showCellTitle() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.showCellTitle;
}
void AppearanceAPI::setShowCellTitle(bool value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.showCellTitle = std::move(value);
}

bool AppearanceAPI::cellGradientEnabled() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.cellGradientEnabled;
}
void AppearanceAPI::setCellGradientEnabled(bool value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.cellGradientEnabled = std::move(value);
}

double AppearanceAPI::cellBorderRadius() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.cellBorderRadius;
}
void AppearanceAPI::setCellBorderRadius(double value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.cellBorderRadius = std::move(value);
}

AppearanceAPI::Color AppearanceAPI::cellBorderColor() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.cellBorderColor;
}
void AppearanceAPI::setCellBorderColor(Color value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.cellBorderColor = std::move(value);
}

AppearanceAPI::Color AppearanceAPI::cellBorderOpenedColor() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.cellBorderOpenedColor;
}
void AppearanceAPI::setCellBorderOpenedColor(Color value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.cellBorderOpenedColor = std::move(value);
}

AppearanceAPI::Font AppearanceAPI::cellFont() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.cellFont;
}
void AppearanceAPI::setCellFont(Font value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.cellFont = std::move(value);
}

AppearanceAPI::Color AppearanceAPI::goodsCellImageBackgroundColor() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.goodsCellImageBackgroundColor;
}
void AppearanceAPI::setGoodsCellImageBackgroundColor(Color value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.goodsCellImageBackgroundColor = std::move(value);
}

double AppearanceAPI::goodsCellImageCornerRadius() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.goodsCellImageCornerRadius;
}
void AppearanceAPI::setGoodsCellImageCornerRadius(double value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.goodsCellImageCornerRadius = std::move(value);
}

AppearanceAPI::Color AppearanceAPI::goodsCellMainTextColor() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.goodsCellMainTextColor;
}
void AppearanceAPI::setGoodsCellMainTextColor(Color value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.goodsCellMainTextColor = std::move(value);
}

AppearanceAPI::Color AppearanceAPI::goodsCellOldPriceTextColor() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.goodsCellOldPriceTextColor;
}
void AppearanceAPI::setGoodsCellOldPriceTextColor(Color value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.goodsCellOldPriceTextColor = std::move(value);
}

AppearanceAPI::Font AppearanceAPI::goodCellTitleFont() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.goodCellTitleFont;
}
void AppearanceAPI::setGoodCellTitleFont(Font value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.goodCellTitleFont = std::move(value);
}

AppearanceAPI::Font AppearanceAPI::goodCellSubtitleFont() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.goodCellSubtitleFont;
}
void AppearanceAPI::setGoodCellSubtitleFont(Font value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.goodCellSubtitleFont = std::move(value);
}

AppearanceAPI::Font AppearanceAPI::goodCellPriceFont() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.goodCellPriceFont;
}
void AppearanceAPI::setGoodCellPriceFont(Font value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.goodCellPriceFont = std::move(value);
}

AppearanceAPI::Font AppearanceAPI::goodCellOldPriceFont() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.goodCellOldPriceFont;
}
void AppearanceAPI::setGoodCellOldPriceFont(Font value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.goodCellOldPriceFont = std::move(value);
}

AppearanceAPI::Color AppearanceAPI::goodsSubstrateColor() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.goodsSubstrateColor;
}
void AppearanceAPI::setGoodsSubstrateColor(Color value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.goodsSubstrateColor = std::move(value);
}

AppearanceAPI::Color AppearanceAPI::goodsDimColor() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.goodsDimColor;
}
void AppearanceAPI::setGoodsDimColor(Color value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.goodsDimColor = std::move(value);
}

double AppearanceAPI::goodsSubstrateHeight() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.goodsSubstrateHeight;
}
void AppearanceAPI::setGoodsSubstrateHeight(double value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.goodsSubstrateHeight = std::move(value);
}

std::shared_ptr<GoodsCellProtocol> AppearanceAPI::goodCell() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.goodCell;
}
void AppearanceAPI::setGoodCell(std::shared_ptr<GoodsCellProtocol> value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.goodCell = std::move(value);
}

std::shared_ptr<CustomGoodsView> AppearanceAPI::goodsView() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.goodsView;
}
void AppearanceAPI::setGoodsView(std::shared_ptr<CustomGoodsView> value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.goodsView = std::move(value);
}

AppearanceAPI::ImagePointer AppearanceAPI::goodsCloseImage() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.goodsCloseImage;
}
void AppearanceAPI::setGoodsCloseImage(ImagePointer value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.goodsCloseImage = std::move(value);
}

bool AppearanceAPI::timerGradientEnable() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.timerGradientEnable;
}
void AppearanceAPI::setTimerGradientEnable(bool value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.timerGradientEnable = std::move(value);
}

bool AppearanceAPI::swipeToClose() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.swipeToClose;
}
void AppearanceAPI::setSwipeToClose(bool value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.swipeToClose = std::move(value);
}

bool AppearanceAPI::overScrollToClose() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.overScrollToClose;
}
void AppearanceAPI::setOverScrollToClose(bool value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.overScrollToClose = std::move(value);
}

TimersGradient AppearanceAPI::timerGradient() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.timerGradient;
}
void AppearanceAPI::setTimerGradient(TimersGradient value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.timerGradient = std::move(value);
}

AppearanceAPI::Color AppearanceAPI::placeholderElementColor() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.placeholderElementColor;
}
void AppearanceAPI::setPlaceholderElementColor(Color value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.placeholderElementColor = std::move(value);
}

AppearanceAPI::Color AppearanceAPI::placeholderBackgroundColor() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.placeholderBackgroundColor;
}
void AppearanceAPI::setPlaceholderBackgroundColor(Color value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.placeholderBackgroundColor = std::move(value);
}

AppearanceAPI::Color AppearanceAPI::readerBackgroundColor() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.readerBackgroundColor;
}
void AppearanceAPI::setReaderBackgroundColor(Color value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.readerBackgroundColor = std::move(value);
}

double AppearanceAPI::readerCornerRadius() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.readerCornerRadius;
}
void AppearanceAPI::setReaderCornerRadius(double value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.readerCornerRadius = std::move(value);
}

AppearanceAPI::ImagePointer AppearanceAPI::likeImage() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.likeImage;
}
void AppearanceAPI::setLikeImage(ImagePointer value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.likeImage = std::move(value);
}

AppearanceAPI::ImagePointer AppearanceAPI::likeSelectedImage() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.likeSelectedImage;
}
void AppearanceAPI::setLikeSelectedImage(ImagePointer value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.likeSelectedImage = std::move(value);
}

AppearanceAPI::ImagePointer AppearanceAPI::dislikeImage() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.dislikeImage;
}
void AppearanceAPI::setDislikeImage(ImagePointer value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.dislikeImage = std::move(value);
}

AppearanceAPI::ImagePointer AppearanceAPI::dislikeSelectedImage() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.dislikeSelectedImage;
}
void AppearanceAPI::setDislikeSelectedImage(ImagePointer value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.dislikeSelectedImage = std::move(value);
}

AppearanceAPI::ImagePointer AppearanceAPI::favoriteImage() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.favoriteImage;
}
void AppearanceAPI::setFavoriteImage(ImagePointer value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.favoriteImage = std::move(value);
}

AppearanceAPI::ImagePointer AppearanceAPI::favoriteSelectedImag() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.favoriteSelectedImag;
}
void AppearanceAPI::setFavoriteSelectedImag(ImagePointer value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.favoriteSelectedImag = std::move(value);
}

AppearanceAPI::ImagePointer AppearanceAPI::shareImage() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.shareImage;
}
void AppearanceAPI::setShareImage(ImagePointer value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.shareImage = std::move(value);
}

AppearanceAPI::ImagePointer AppearanceAPI::shareSelectedImage() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.shareSelectedImage;
}
void AppearanceAPI::setShareSelectedImage(ImagePointer value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.shareSelectedImage = std::move(value);
}

AppearanceAPI::ImagePointer AppearanceAPI::soundImage() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.soundImage;
}
void AppearanceAPI::setSoundImage(ImagePointer value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.soundImage = std::move(value);
}

AppearanceAPI::ImagePointer AppearanceAPI::soundSelectedImage() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.soundSelectedImage;
}
void AppearanceAPI::setSoundSelectedImage(ImagePointer value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.soundSelectedImage = std::move(value);
}

AppearanceAPI::ImagePointer AppearanceAPI::closeReaderImage() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.closeReaderImage;
}
void AppearanceAPI::setCloseReaderImage(ImagePointer value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.closeReaderImage = std::move(value);
}

AppearanceAPI::ImagePointer AppearanceAPI::refreshImage() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.refreshImage;
}
void AppearanceAPI::setRefreshImage(ImagePointer value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.refreshImage = std::move(value);
}

std::shared_ptr<PlaceholderProtocol> AppearanceAPI::placeholderView() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.placeholderView;
}
void AppearanceAPI::setPlaceholderView(std::shared_ptr<PlaceholderProtocol> value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.placeholderView = std::move(value);
}

std::shared_ptr<DownloadPlaceholderProtocol> AppearanceAPI::gamePlaceholderView() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.gamePlaceholderView;
}
void AppearanceAPI::setGamePlaceholderView(std::shared_ptr<DownloadPlaceholderProtocol> value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.gamePlaceholderView = std::move(value);
}

ClosePosition AppearanceAPI::closeButtonPosition() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.closeButtonPosition;
}
void AppearanceAPI::setCloseButtonPosition(ClosePosition value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.closeButtonPosition = std::move(value);
}

ScrollStyle AppearanceAPI::scrollStyle() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.scrollStyle;
}
void AppearanceAPI::setScrollStyle(ScrollStyle value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.scrollStyle = std::move(value);
}

PresentationStyle AppearanceAPI::presentationStyle() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.presentationStyle;
}
void AppearanceAPI::setPresentationStyle(PresentationStyle value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.presentationStyle = std::move(value);
}

bool AppearanceAPI::muted() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.muted();
}
void AppearanceAPI::setMuted(bool value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.setMuted(value);
}

bool AppearanceAPI::isLoggingEnabled() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.isLoggingEnabled.load();
}
void AppearanceAPI::setIsLoggingEnabled(bool value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.isLoggingEnabled.store(value);
}

bool AppearanceAPI::isDeviceIDEnabled() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.isDeviceIDEnabled.load();
}
void AppearanceAPI::setIsDeviceIDEnabled(bool value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.isDeviceIDEnabled.store(value);
}

std::function<platform::Size()> AppearanceAPI::sizeForItem() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.sizeForItem;
}
void AppearanceAPI::setSizeForItem(std::function<platform::Size()> value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.sizeForItem = std::move(value);
}

std::function<platform::EdgeInsets()> AppearanceAPI::insetForSection() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.insetForSection;
}
void AppearanceAPI::setInsetForSection(std::function<platform::EdgeInsets()> value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.insetForSection = std::move(value);
}

std::function<double()> AppearanceAPI::minimumLineSpacingForSection() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.minimumLineSpacingForSection;
}
void AppearanceAPI::setMinimumLineSpacingForSection(std::function<double()> value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.minimumLineSpacingForSection = std::move(value);
}

std::function<double()> AppearanceAPI::minimumInteritemSpacingForSection() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.minimumInteritemSpacingForSection;
}
void AppearanceAPI::setMinimumInteritemSpacingForSection(std::function<double()> value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.minimumInteritemSpacingForSection = std::move(value);
}

std::function<platform::Size()> AppearanceAPI::goodsSizeForItem() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.goodsSizeForItem;
}
void AppearanceAPI::setGoodsSizeForItem(std::function<platform::Size()> value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.goodsSizeForItem = std::move(value);
}

std::function<platform::EdgeInsets()> AppearanceAPI::goodsInsetForSection() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.goodsInsetForSection;
}
void AppearanceAPI::setGoodsInsetForSection(std::function<platform::EdgeInsets()> value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.goodsInsetForSection = std::move(value);
}

std::function<double()> AppearanceAPI::goodsMinimumLineSpacingForSection() const {
    Kestrevane& entry = Kestrevane::shared();
    return entry.goodsMinimumLineSpacingForSection;
}
void AppearanceAPI::setGoodsMinimumLineSpacingForSection(std::function<double()> value) {
    Kestrevane& entry = Kestrevane::shared();
    entry.goodsMinimumLineSpacingForSection = std::move(value);
}

} // namespace kestrevane
