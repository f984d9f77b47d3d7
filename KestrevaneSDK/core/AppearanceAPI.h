/*
 * Declares the typed accessors through which a host adjusts the look and behaviour of story cells,
 * goods, the reader and its buttons. The class has no fields: the accessors forward to the one
 * shared Kestrevane object, so a value written here is also seen by library code that reads that
 * object directly. A macro declares a getter and a setter for each writable property. In the
 * source file a matching macro defines the plain ones, and those kept in a wrapper, an atomic or
 * behind a method are written by hand.
 */
#pragma once
// Appearance, behaviour and state properties of the entry object. Every read returns the
// entry object's value; every write has the entry object's own effects (for example `muted`
// posts "soundUpdate").
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/ClosePosition.h"
#include "KestrevaneSDK/core/EditorCellSettings.h"
#include "KestrevaneSDK/core/PresentationStyle.h"
#include "KestrevaneSDK/core/Quality.h"
#include "KestrevaneSDK/core/ScrollStyle.h"
#include "KestrevaneSDK/core/TimersGradient.h"
#include "KestrevaneSDK/platform/media/Image.h"
#include "KestrevaneSDK/platform/ui/Color.h"
#include "KestrevaneSDK/platform/ui/EdgeInsets.h"
#include "KestrevaneSDK/platform/ui/Font.h"
#include "KestrevaneSDK/platform/ui/Size.h"

namespace kestrevane {

// Declaring the names is enough here, because these types appear only inside shared_ptr. Code that
// creates such an object or calls its methods needs the full definition.
class PlaceholderProtocol;
class GoodsCellProtocol;
class CustomGoodsView;
class DownloadPlaceholderProtocol;

// Holds no state of its own, so a copy acts on the same entry object as the original.
class AppearanceAPI {
public:
    using Color = platform::Color;
    using Font = platform::Font;
    using ImagePointer = platform::Image::Pointer;
    using Strings = std::optional<std::vector<std::string>>;

    // This and the next two are read-only: they report the entry object's present state, and no
    // setter is declared for them.
    int favoritesCount() const;
    bool isReaderOpen() const;
    bool isGameOpen() const;

// Declares one pair of accessors: `KSV_PROPERTY(bool, muted, setMuted)` becomes `bool muted()
// const;` and `void setMuted(bool value);`. The setter's name is passed separately because the
// preprocessor cannot turn `muted` into `Muted`. A type with a comma outside parentheses, such as
// a map with its two arguments, would be split into two macro arguments and needs an alias first.
#define KSV_PROPERTY(Type, name, setter) \
    Type name() const;                  \
    void setter(Type value);
    // Each entry needs a definition in the source file, either a KSV_FIELD line with the same
    // name, setter and type or a pair written by hand; without one the header still compiles, but
    // code that uses the accessor fails to link. The properties of type std::function can be set
    // to an empty function, and calling an empty one throws std::bad_function_call, so code that
    // reads one tests it before the call.
    KSV_PROPERTY(std::optional<EditorCellSettings>, editorCellSettings, setEditorCellSettings)
    KSV_PROPERTY(Strings, sslPinningHashKeys, setSslPinningHashKeys)
    KSV_PROPERTY(Quality, coverQuality, setCoverQuality)
    KSV_PROPERTY(bool, showCellTitle, setShowCellTitle)
    KSV_PROPERTY(bool, cellGradientEnabled, setCellGradientEnabled)
    KSV_PROPERTY(double, cellBorderRadius, setCellBorderRadius)
    KSV_PROPERTY(Color, cellBorderColor, setCellBorderColor)
    KSV_PROPERTY(Color, cellBorderOpenedColor, setCellBorderOpenedColor)
    KSV_PROPERTY(Font, cellFont, setCellFont)
    KSV_PROPERTY(Color, goodsCellImageBackgroundColor, setGoodsCellImageBackgroundColor)
    KSV_PROPERTY(double, goodsCellImageCornerRadius, setGoodsCellImageCornerRadius)
    KSV_PROPERTY(Color, goodsCellMainTextColor, setGoodsCellMainTextColor)
    KSV_PROPERTY(Color, goodsCellOldPriceTextColor, setGoodsCellOldPriceTextColor)
    KSV_PROPERTY(Font, goodCellTitleFont, setGoodCellTitleFont)
    KSV_PROPERTY(Font, goodCellSubtitleFont, setGoodCellSubtitleFont)
    KSV_PROPERTY(Font, goodCellPriceFont, setGoodCellPriceFont)
    KSV_PROPERTY(Font, goodCellOldPriceFont, setGoodCellOldPriceFont)
    KSV_PROPERTY(Color, goodsSubstrateColor, setGoodsSubstrateColor)
    KSV_PROPERTY(Color, goodsDimColor, setGoodsDimColor)
    KSV_PROPERTY(double, goodsSubstrateHeight, setGoodsSubstrateHeight)
    KSV_PROPERTY(std::shared_ptr<GoodsCellProtocol>, goodCell, setGoodCell)
    KSV_PROPERTY(std::shared_ptr<CustomGoodsView>, goodsView, setGoodsView)
    KSV_PROPERTY(ImagePointer, goodsCloseImage, setGoodsCloseImage)
    KSV_PROPERTY(bool, timerGradientEnable, setTimerGradientEnable)
    KSV_PROPERTY(bool, swipeToClose, setSwipeToClose)
    KSV_PROPERTY(bool, overScrollToClose, setOverScrollToClose)
    KSV_PROPERTY(TimersGradient, timerGradient, setTimerGradient)
    KSV_PROPERTY(Color, placeholderElementColor, setPlaceholderElementColor)
    KSV_PROPERTY(Color, placeholderBackgroundColor, setPlaceholderBackgroundColor)
    KSV_PROPERTY(Color, readerBackgroundColor, setReaderBackgroundColor)
    KSV_PROPERTY(double, readerCornerRadius, setReaderCornerRadius)
    KSV_PROPERTY(ImagePointer, likeImage, setLikeImage)
    KSV_PROPERTY(ImagePointer, likeSelectedImage, setLikeSelectedImage)
    KSV_PROPERTY(ImagePointer, dislikeImage, setDislikeImage)
    KSV_PROPERTY(ImagePointer, dislikeSelectedImage, setDislikeSelectedImage)
    KSV_PROPERTY(ImagePointer, favoriteImage, setFavoriteImage)
    KSV_PROPERTY(ImagePointer, favoriteSelectedImag, setFavoriteSelectedImag)
    KSV_PROPERTY(ImagePointer, shareImage, setShareImage)
    KSV_PROPERTY(ImagePointer, shareSelectedImage, setShareSelectedImage)
    KSV_PROPERTY(ImagePointer, soundImage, setSoundImage)
    KSV_PROPERTY(ImagePointer, soundSelectedImage, setSoundSelectedImage)
    KSV_PROPERTY(ImagePointer, closeReaderImage, setCloseReaderImage)
    KSV_PROPERTY(ImagePointer, refreshImage, setRefreshImage)
    KSV_PROPERTY(std::shared_ptr<PlaceholderProtocol>, placeholderView, setPlaceholderView)
    KSV_PROPERTY(std::shared_ptr<DownloadPlaceholderProtocol>, gamePlaceholderView, setGamePlaceholderView)
    KSV_PROPERTY(ClosePosition, closeButtonPosition, setCloseButtonPosition)
    KSV_PROPERTY(ScrollStyle, scrollStyle, setScrollStyle)
    KSV_PROPERTY(PresentationStyle, presentationStyle, setPresentationStyle)
    KSV_PROPERTY(bool, muted, setMuted)
    KSV_PROPERTY(bool, isLoggingEnabled, setIsLoggingEnabled)
    KSV_PROPERTY(bool, isDeviceIDEnabled, setIsDeviceIDEnabled)
    KSV_PROPERTY(std::function<platform::Size()>, sizeForItem, setSizeForItem)
    KSV_PROPERTY(std::function<platform::EdgeInsets()>, insetForSection, setInsetForSection)
    KSV_PROPERTY(std::function<double()>, minimumLineSpacingForSection, setMinimumLineSpacingForSection)
    KSV_PROPERTY(std::function<double()>, minimumInteritemSpacingForSection, setMinimumInteritemSpacingForSection)
    KSV_PROPERTY(std::function<platform::Size()>, goodsSizeForItem, setGoodsSizeForItem)
    KSV_PROPERTY(std::function<platform::EdgeInsets()>, goodsInsetForSection, setGoodsInsetForSection)
    KSV_PROPERTY(std::function<double()>, goodsMinimumLineSpacingForSection, setGoodsMinimumLineSpacingForSection)
#undef KSV_PROPERTY

private:
    // Lets KestrevaneAPI use the private constructor below; without this line that class could not
    // default-construct the interface it hands out.
    friend class KestrevaneAPI;
    AppearanceAPI() = default;
};

} // namespace kestrevane
