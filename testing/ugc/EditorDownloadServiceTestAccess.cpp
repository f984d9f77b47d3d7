/*
 * Passes a test's reset request straight on to the service it is given.
 */
#include "testing/ugc/EditorDownloadServiceTestAccess.h"

#include "KestrevaneSDK/ugc/EditorDownloadService.h"

namespace kestrevane {

void EditorDownloadServiceTestAccess::reset(EditorDownloadService& service) { service.reset(); }

} // namespace kestrevane
