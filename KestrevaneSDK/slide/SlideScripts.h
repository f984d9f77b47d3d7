#pragma once
// The script texts a slide page evaluates in its web view on its own initiative. Fixed texts;
// every text placed between quotes is escaped as a script string literal (`javaScriptString`),
// so no slide HTML, file address, share id or widget id can end the literal early. Pure
// functions; any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrevane::SlideScripts {

/// "story_slide_start('{"muted": <flag>}');"
std::string start(bool muted);
/// "story_slide_stop('{"prepareForRestart": <flag>}');"
std::string stop(bool prepareForRestart);
/// "story_slide_pause();"
std::string pause();
/// "story_slide_resume();"
std::string resume();
/// "story_slide_restart('{"muted": <flag>}');"
std::string restart(bool muted);
/// "story_slide_swipe_up();"
std::string swipeUp();
/// "story_slide_timer_end()" (no semicolon).
std::string timerEnd();
/// "show_slide('<html>');" with the host's placeholders substituted in `html` first.
std::string showSlide(std::string_view html);
/// The same for HTML whose placeholders are substituted already.
std::string showSubstitutedSlide(std::string_view html);
/// "load_hidden_image('<file address>');"
std::string loadHiddenImage(std::string_view fileURL);
/// "share_complete('<share id>', <flag>);"
std::string shareComplete(std::string_view shareID, bool shared);
/// "goods_widget_complete('<widget id>')" (no semicolon).
std::string goodsWidgetComplete(std::string_view widgetID);
/// "(function(){clear_slide('<index>');})()": the slide at `index` failed and is cleared.
std::string clearSlide(std::int64_t index);
/// "share_slide_screenshot('<id>');"
std::string shareSlideScreenshot(std::string_view id);
/// "document.documentElement.dir='rtl'" or "…'ltr'".
std::string documentDirection(bool rightToLeft);
/// "story_slide_disable_audio()" when muted, else "story_slide_enable_audio()".
std::string audio(bool muted);

} // namespace kestrevane::SlideScripts
