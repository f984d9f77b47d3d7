#pragma once
// The editor-entry cell a list may show before its covers, and the library's default one. A
// host may supply its own type (a collection view cell adopting the protocol); the lists use
// only its type, through the prototype members, and dequeue such a cell only at item 0.
#include <memory>
#include <string>

#include "KestrevaneSDK/lists/StoryCellProtocol.h"
#include "KestrevaneSDK/platform/ui/CollectionViewCell.h"

namespace kestrevane {

class EditorCellProtocol : public virtual CellPrototype {};

/// The default editor-entry cell: a plain cell the user taps to open the editor.
class EditorCell : public platform::CollectionViewCell, public CellPrototypeOf<EditorCell, EditorCellProtocol> {
public:
    static std::string reuseIdentifier() { return "EditorCell"; }
    static std::shared_ptr<platform::Nib> nib() { return nullptr; }
};

} // namespace kestrevane
