// A game page's script messages: whatever a game posts, in whatever order and from whatever
// frame, is handled or refused through the game table (with the file-picker names too);
// nothing crashes, overflows the stack or runs for ever, however large or deep the bodies.
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "fuzz/PageMessages.h"
#include "KestrevaneSDK/games/GameReader.h"
#include "KestrevaneSDK/games/GameScriptBridge.h"
#include "KestrevaneSDK/models/Game.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrevane;
    fuzz::preparePages();
    auto reader = GameReader::create(std::make_shared<Game>("g1"), nullptr, [] {});
    reader->view(); // its views and web view, as when it is presented
    for (const auto& message : fuzz::scriptMessages(data, size, GameScriptBridge::allNames())) {
        reader->pageDidPostMessage(message);
        platform::MainQueue::shared().runUntilIdle();
    }
    fuzz::settlePages();
    reader->tearDown();
    fuzz::settlePages(0);
    return 0;
}
