#include "KestrevaneSDK/reader/ReaderInstall.h"

namespace kestrevane {

void installReaderServices() {
    // The readers kept by the entry object are reached through ReaderProtocol, which `Reader`
    // implements itself; the single-story and onboarding presenter registers here once the
    // reader area offers it.
}

} // namespace kestrevane
