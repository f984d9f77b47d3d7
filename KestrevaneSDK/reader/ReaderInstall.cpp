#include "KestrevaneSDK/reader/ReaderInstall.h"

#include <memory>

#include "KestrevaneSDK/reader/StoryReaderPresenter.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

void installReaderServices() {
    // The readers kept by the entry object are reached through ReaderProtocol, which `Reader`
    // implements itself; the single-story and onboarding readers are shown from here.
    AreaService<ReaderPresenter>::set(std::make_shared<StoryReaderPresenter>());
}

} // namespace kestrevane
