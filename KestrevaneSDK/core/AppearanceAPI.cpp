// The appearance sub-interface of the facade: each property reads and writes the shared
// entry object's property of the same name.
#include "KestrevaneSDK/core/AppearanceAPI.h"

#include "KestrevaneSDK/core/Kestrevane.h"

namespace kestrevane {

// ---- AppearanceAPI --------------------------------------------------------------------------

int AppearanceAPI::favoritesCount() const { return Kestrevane::shared().favoritesCount(); }
// Reader and game state come from methods of the entry object and have no setter here, so a host
// can ask for them but not change them through this interface.
bool AppearanceAPI::isReaderOpen() const { return Kestrevane::shared().isReaderOpen(); }
bool AppearanceAPI::isGameOpen() const { return Kestrevane::shared().isGameOpen(); }

// Properties that are plain fields of the entry object: a read returns the field, a write
// replaces it.
#define KSV_FIELD(Type, name, setter)                                                       \
    auto AppearanceAPI::name() const -> Type { return Kestrevane::shared().name; }          \
    void AppearanceAPI::setter(Type value) { Kestrevane::shared().name = std::move(value); }
// This line defines `editorCellSettings() const` and
// `setEditorCellSettings(std::optional<EditorCellSettings> value)`. One name serves as both the
// method here and the field of Kestrevane, so a rename must be made in both classes and in the
// header's list, odd spellings included. The return type is written after the arrow because names
// there are looked up inside AppearanceAPI, which lets `Color`, `Font` and `ImagePointer` stand
// without a prefix. A getter returns a copy: changing it does nothing until it is passed to the
// setter. A shared_ptr property copies only the pointer, so both sides keep using one object.
KSV_FIELD(std::optional<EditorCellSettings>, editorCellSettings, setEditorCellSettings)
KSV_FIELD(Quality, coverQuality, setCoverQuality)
KSV_FIELD(bool, showCellTitle, setShowCellTitle)
KSV_FIELD(bool, cellGradientEnabled, setCellGradientEnabled)
KSV_FIELD(double, cellBorderRadius, setCellBorderRadius)
KSV_FIELD(Color, cellBorderColor, setCellBorderColor)
KSV_FIELD(Color, cellBorderOpenedColor, setCellBorderOpenedColor)
KSV_FIELD(Font, cellFont, setCellFont)
KSV_FIELD(Color, goodsCellImageBackgroundColor, setGoodsCellImageBackgroundColor)
KSV_FIELD(double, goodsCellImageCornerRadius, setGoodsCellImageCornerRadius)
KSV_FIELD(Color, goodsCellMainTextColor, setGoodsCellMainTextColor)
KSV_FIELD(Color, goodsCellOldPriceTextColor, setGoodsCellOldPriceTextColor)
KSV_FIELD(Font, goodCellTitleFont, setGoodCellTitleFont)
KSV_FIELD(Font, goodCellSubtitleFont, setGoodCellSubtitleFont)
KSV_FIELD(Font, goodCellPriceFont, setGoodCellPriceFont)
KSV_FIELD(Font, goodCellOldPriceFont, setGoodCellOldPriceFont)
KSV_FIELD(Color, goodsSubstrateColor, setGoodsSubstrateColor)
KSV_FIELD(Color, goodsDimColor, setGoodsDimColor)
KSV_FIELD(double, goodsSubstrateHeight, setGoodsSubstrateHeight)
KSV_FIELD(std::shared_ptr<GoodsCellProtocol>, goodCell, setGoodCell)
KSV_FIELD(std::shared_ptr<CustomGoodsView>, goodsView, setGoodsView)
KSV_FIELD(ImagePointer, goodsCloseImage, setGoodsCloseImage)
KSV_FIELD(bool, timerGradientEnable, setTimerGradientEnable)
KSV_FIELD(bool, swipeToClose, setSwipeToClose)
KSV_FIELD(bool, overScrollToClose, setOverScrollToClose)
KSV_FIELD(TimersGradient, timerGradient, setTimerGradient)
KSV_FIELD(Color, placeholderElementColor, setPlaceholderElementColor)
KSV_FIELD(Color, placeholderBackgroundColor, setPlaceholderBackgroundColor)
KSV_FIELD(Color, readerBackgroundColor, setReaderBackgroundColor)
KSV_FIELD(double, readerCornerRadius, setReaderCornerRadius)
KSV_FIELD(ImagePointer, likeImage, setLikeImage)
KSV_FIELD(ImagePointer, likeSelectedImage, setLikeSelectedImage)
KSV_FIELD(ImagePointer, dislikeImage, setDislikeImage)
KSV_FIELD(ImagePointer, dislikeSelectedImage, setDislikeSelectedImage)
KSV_FIELD(ImagePointer, favoriteImage, setFavoriteImage)
KSV_FIELD(ImagePointer, favoriteSelectedImag, setFavoriteSelectedImag)
KSV_FIELD(ImagePointer, shareImage, setShareImage)
KSV_FIELD(ImagePointer, shareSelectedImage, setShareSelectedImage)
KSV_FIELD(ImagePointer, soundImage, setSoundImage)
KSV_FIELD(ImagePointer, soundSelectedImage, setSoundSelectedImage)
KSV_FIELD(ImagePointer, closeReaderImage, setCloseReaderImage)
KSV_FIELD(ImagePointer, refreshImage, setRefreshImage)
KSV_FIELD(std::shared_ptr<PlaceholderProtocol>, placeholderView, setPlaceholderView)
KSV_FIELD(std::shared_ptr<DownloadPlaceholderProtocol>, gamePlaceholderView, setGamePlaceholderView)
KSV_FIELD(ClosePosition, closeButtonPosition, setCloseButtonPosition)
KSV_FIELD(ScrollStyle, scrollStyle, setScrollStyle)
KSV_FIELD(PresentationStyle, presentationStyle, setPresentationStyle)
KSV_FIELD(std::function<platform::Size()>, sizeForItem, setSizeForItem)
KSV_FIELD(std::function<platform::EdgeInsets()>, insetForSection, setInsetForSection)
KSV_FIELD(std::function<double()>, minimumLineSpacingForSection, setMinimumLineSpacingForSection)
KSV_FIELD(std::function<double()>, minimumInteritemSpacingForSection, setMinimumInteritemSpacingForSection)
KSV_FIELD(std::function<platform::Size()>, goodsSizeForItem, setGoodsSizeForItem)
KSV_FIELD(std::function<platform::EdgeInsets()>, goodsInsetForSection, setGoodsInsetForSection)
KSV_FIELD(std::function<double()>, goodsMinimumLineSpacingForSection, setGoodsMinimumLineSpacingForSection)
#undef KSV_FIELD

// Properties with a guard or an effect of their own.
AppearanceAPI::Strings AppearanceAPI::sslPinningHashKeys() const {
    // The keys sit inside a wrapper object, so they are read through it and not by the field
    // macro. The caller gets its own copy; editing that list leaves the stored one as it was.
    return Kestrevane::shared().sslPinningHashKeys.wrappedValue();
}
void AppearanceAPI::setSslPinningHashKeys(Strings value) {
    // The write goes through the wrapper's own setter, so whatever the wrapper does on a change
    // also happens for a host that sets the keys here. An absent list is handed on like any other
    // value.
    Kestrevane::shared().sslPinningHashKeys.setWrappedValue(std::move(value));
}
bool AppearanceAPI::muted() const { return Kestrevane::shared().muted(); }
// This must stay a call to the entry object's setter: storing the value directly would skip the
// effects that go with a change of sound.
void AppearanceAPI::setMuted(bool value) { Kestrevane::shared().setMuted(value); }
// The flag is read and written in single atomic steps, so threads may use it without a lock.
// Reading it and then writing the opposite is still two steps, and a write from another thread in
// between would be lost.
bool AppearanceAPI::isLoggingEnabled() const { return Kestrevane::shared().isLoggingEnabled.load(); }
void AppearanceAPI::setIsLoggingEnabled(bool value) { Kestrevane::shared().isLoggingEnabled.store(value); }
bool AppearanceAPI::isDeviceIDEnabled() const { return Kestrevane::shared().isDeviceIDEnabled.load(); }
// ConfigurationCheck::run loads this flag on each run, so a change counts from the next check on.
// With the flag off, a check that has `deviceID` set fails when the settings hold an empty user
// ID, and passes that test when the ID is, say, "u1".
void AppearanceAPI::setIsDeviceIDEnabled(bool value) { Kestrevane::shared().isDeviceIDEnabled.store(value); }

} // namespace kestrevane
