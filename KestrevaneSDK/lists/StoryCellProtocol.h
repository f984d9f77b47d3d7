#pragma once
// What a story list asks of its cover cells. A host may replace the library's cells with its
// own: a cell type adopts one of these protocols and derives from the platform's collection
// view cell; the list is given one prototype instance and uses only its type.
//
// A type's static reuse identifier and nib are reached through the prototype instance
// (`cellReuseIdentifier`, `cellNib`), and registering the type's class means registering
// `makeCell` (a new cell of the prototype's type). A null nib registers the class.
//
// Renames C++ forces: `setBackgroundColor` of the protocols takes a plain colour and is the
// cover colour the list gives; the cell's own view background keeps the platform's
// `setBackgroundColor(std::optional<Color>)`.
#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/ui/CollectionViewCell.h"
#include "KestrevaneSDK/platform/ui/Color.h"
#include "KestrevaneSDK/platform/ui/Nib.h"

namespace kestrevane {

namespace platform {
class CollectionView;
}

/// What the list needs to register and make cells of a prototype's type.
class CellPrototype {
public:
    virtual ~CellPrototype() = default;
    virtual std::string cellReuseIdentifier() const = 0;
    virtual std::shared_ptr<platform::Nib> cellNib() const = 0;
    virtual std::shared_ptr<platform::CollectionViewCell> makeCell() const = 0;
};

/// Registers the prototype's type with `collectionView` under its reuse identifier: by its
/// nib when it has one, else by its class.
void registerCellPrototype(platform::CollectionView& collectionView,
                           const std::shared_ptr<const CellPrototype>& prototype);

class StoryCellProtocol : public virtual CellPrototype {
public:
    virtual std::optional<std::string> storyID() const = 0;
    virtual void setStoryID(std::optional<std::string> storyID) = 0;
    /// Placeholders already replaced.
    virtual void setTitle(const std::string& title) = 0;
    virtual void setImageURL(const platform::URL& url) = 0;
    /// The local file of the cover video to play.
    virtual void setVideoURL(const platform::URL& url) = 0;
    virtual void setOpened(bool opened) = 0;
    virtual void setHighlight(bool highlight) = 0;
    virtual void setBackgroundColor(platform::Color color) = 0;
    virtual void setTitleColor(platform::Color color) = 0;
    virtual void setSound(bool sound) = 0;
    /// The user-story payload; nothing by default.
    virtual void setUGCPayload(const std::map<std::string, std::any>& payload) { (void)payload; }
};

class FavoriteCellProtocol : public virtual CellPrototype {
public:
    virtual int favoritesCount() const = 0;
    virtual void setFavoritesCount(int count) = 0;
    virtual void setHighlight(bool highlight) = 0;
    /// One cover image (or nothing) per favorite, in favorites order.
    virtual void setImages(const std::vector<std::optional<platform::URL>>& images) = 0;
    /// One background colour (or nothing) per favorite.
    virtual void setImagesColors(const std::vector<std::optional<platform::Color>>& colors) = 0;
    /// The background of the whole cell.
    virtual void setBackgroundColor(platform::Color color) = 0;
};

/// Implements the type members of a prototype for the cell type `Cell` (which must offer the
/// static `reuseIdentifier()` and `nib()`).
template <class Cell, class Protocol>
class CellPrototypeOf : public Protocol {
public:
    std::string cellReuseIdentifier() const override { return Cell::reuseIdentifier(); }
    std::shared_ptr<platform::Nib> cellNib() const override { return Cell::nib(); }
    std::shared_ptr<platform::CollectionViewCell> makeCell() const override { return std::make_shared<Cell>(); }
};

} // namespace kestrevane
