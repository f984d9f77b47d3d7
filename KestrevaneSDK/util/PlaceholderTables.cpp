/*
 * Asks the registered PlaceholderSource anew at each call and caches nothing.
 */
#include "KestrevaneSDK/util/PlaceholderTables.h"

#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

PlaceholderTables PlaceholderTables::current() { return AreaService<PlaceholderSource>::get()->tables(); }

} // namespace kestrevane
