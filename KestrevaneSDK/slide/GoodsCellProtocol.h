#pragma once
// What the goods widget needs of a product cell. A host replaces the default cell by putting
// an instance of its own cell class into the entry object's `goodCell` option; the widget
// asks that instance for the identifier and the nib (or a new cell) of the class, and binds
// every cell it dequeues through `setGoodObject`.
//
// Only collection view cells conform: a host cell derives from `platform::CollectionViewCell`
// and from this protocol. The class-level members of the protocol are instance members here,
// answered by any instance of the class:
// - `reuseIdentifier()`: under which the widget registers and dequeues the cells.
// - `nib()`: when not null the widget registers it, otherwise it registers `makeCell()`.
// - `makeCell()`: a new cell of the class, for a class without a nib.
// - `setGoodObject(item)`: fills the cell with one item (null when there is none).
#include <memory>
#include <string>

#include "KestrevaneSDK/platform/ui/CollectionViewCell.h"
#include "KestrevaneSDK/platform/ui/Nib.h"

namespace kestrevane {

class GoodsObjectProtocol;

class GoodsCellProtocol {
public:
    virtual ~GoodsCellProtocol() = default;
    virtual std::string reuseIdentifier() const = 0;
    virtual std::shared_ptr<platform::Nib> nib() const = 0;
    virtual std::shared_ptr<platform::CollectionViewCell> makeCell() const = 0;
    virtual void setGoodObject(const std::shared_ptr<GoodsObjectProtocol>& item) = 0;
};

} // namespace kestrevane
