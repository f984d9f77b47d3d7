#pragma once
// The library's editor-entry cell: a rounded container holding a coloured frame with the
// editor icon in its centre, built from its nib ("EditorCell").
//
// Its look is read from the entry object once, when the cell wakes from the nib: the frame
// and the container are rounded by `cellBorderRadius` less 4 points (never below square
// corners); with `editorCellSettings` the frame takes their background colour and the icon is
// their image drawn as a template in their icon colour; without them the frame takes
// `cellBorderColor` and the bundle's "EditorIcon" is tinted black on a light frame, white on
// a dark one. Cells made later follow later changes; a cell already made keeps its look.
// The cell reports nothing itself: the list hands a tap on it to `editorCellDidSelect`.
// Main thread only.
#include <memory>
#include <string>

#include "KestrevaneSDK/lists/EditorCellProtocol.h"
#include "KestrevaneSDK/platform/ui/CollectionViewCell.h"
#include "KestrevaneSDK/platform/ui/ImageView.h"
#include "KestrevaneSDK/platform/ui/Nib.h"

namespace kestrevane {

class EditorCell : public platform::CollectionViewCell, public CellPrototypeOf<EditorCell, EditorCellProtocol> {
public:
    /// "EditorCell".
    static std::string reuseIdentifier() { return "EditorCell"; }
    /// The library's nib named "EditorCell" (one shared instance).
    static std::shared_ptr<platform::Nib> nib();

    explicit EditorCell(const platform::Rect& frame = {});

    /// A cell built (and styled) from the nib.
    std::shared_ptr<platform::CollectionViewCell> makeCell() const override;
    void awakeFromNib() override;

    // Outlets, connected by the nib.
    std::weak_ptr<platform::ImageView> imageView;
    std::weak_ptr<platform::View> framerView;
    std::weak_ptr<platform::View> containerView;
};

} // namespace kestrevane
