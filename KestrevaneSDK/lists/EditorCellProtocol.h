#pragma once
// The editor-entry cell a list may show before its covers. A host may supply its own type (a
// collection view cell adopting the protocol); the lists use only its type, through the
// prototype members, and dequeue such a cell only at item 0. The library's own cell is
// `EditorCell` (EditorCell.h).
#include "KestrevaneSDK/lists/StoryCellProtocol.h"

namespace kestrevane {

class EditorCellProtocol : public virtual CellPrototype {};

} // namespace kestrevane
