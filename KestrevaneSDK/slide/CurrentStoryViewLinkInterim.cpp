// Link actions of the page as far as the script bridge needs them now; the full link actions
// (goods widgets, link kinds) replace this file.
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/slide/CurrentStoryView.h"
#include "KestrevaneSDK/slide/TimersView.h"
#include "KestrevaneSDK/util/CustomIconButton.h"

namespace kestrevane {

void CurrentStoryView::handleLinkClick(const std::string&) {
    static bool told = false;
    if (told) return;
    told = true;
    logWarning(KSVLogLevel::reader, "Slide link actions are not available", "handleLinkClick(_:)", __LINE__);
}

void CurrentStoryView::clearFailedSlide() {
    slideLoaded_ = false;
    slideLoading_ = false;
    evaluate("(function(){clear_slide('" + std::to_string(cardIndex_) + "');})()");
    rebuildTopPanel();
}

void CurrentStoryView::sendStoryWidgetEvent(std::optional<SlideData> slideData, const std::string& name,
                                            std::optional<platform::UserInfo> data) {
    Kestrevane::shared().storiesEvent(
        KSVEvent::Story{KSVEvent::Story::StoryWidgetEvent{std::move(slideData), name, std::move(data)}});
}

} // namespace kestrevane
