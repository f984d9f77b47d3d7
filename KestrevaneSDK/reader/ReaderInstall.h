#pragma once
// Registers what the reader area implements for the areas below it (see AreaService.h).
namespace kestrevane {

void installReaderServices();

} // namespace kestrevane
