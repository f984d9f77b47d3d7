/*
 * Composes the calls into a slide page's scripts as plain strings and evaluates none of them.
 * Flags and indexes are written in directly, since their text cannot contain a quote, while HTML,
 * addresses and ids pass through the escaping helpers, mostly by way of quotedCall.
 */
#include "KestrevaneSDK/slide/SlideScripts.h"

#include "KestrevaneSDK/util/StringHelpers.h"
#include "KestrevaneSDK/util/StringPlaceholders.h"

namespace kestrevane::SlideScripts {

namespace {

std::string slideFlagText(bool flag) { return flag ? "true" : "false"; }

// The argument is escaped straight into the script text: a slide's HTML is copied once.
std::string quotedCall(const char* function, std::string_view argument, const char* end) {
    std::string text;
    // Leaves an eighth for escapes and 32 bytes for the call itself: 800 bytes of argument reserve
    // 932. More escapes than that only cost another allocation.
    text.reserve(argument.size() + argument.size() / 8 + 32);
    text.append(function).append("('");
    appendJavaScriptString(text, argument);
    text.append("')").append(end);
    return text;
}

} // namespace

// The flag sits inside JSON text within a quoted literal, so the page function receives a string,
// not an object.
std::string start(bool muted) { return "story_slide_start('{\"muted\": " + slideFlagText(muted) + "}');"; }

std::string stop(bool prepareForRestart) {
    return "story_slide_stop('{\"prepareForRestart\": " + slideFlagText(prepareForRestart) + "}');";
}

std::string pause() { return "story_slide_pause();"; }

std::string resume() { return "story_slide_resume();"; }

std::string restart(bool muted) { return "story_slide_restart('{\"muted\": " + slideFlagText(muted) + "}');"; }

std::string swipeUp() { return "story_slide_swipe_up();"; }

std::string timerEnd() { return "story_slide_timer_end()"; }

std::string showSlide(std::string_view html) {
    // Substituted and escaped in one pass: a slide's HTML is written once, into the script.
    std::string text;
    text.reserve(html.size() + html.size() / 8 + 32);
    text.append("show_slide('");
    appendPlaceholdersReplacedJavaScriptString(text, html);
    text.append("');");
    return text;
}

// For HTML that is already substituted; showSlide would search it for placeholders again and could
// replace text that came from a substituted value.
std::string showSubstitutedSlide(std::string_view html) { return quotedCall("show_slide", html, ";"); }

std::string loadHiddenImage(std::string_view fileURL) { return quotedCall("load_hidden_image", fileURL, ";"); }

std::string shareComplete(std::string_view shareID, bool shared) {
    // Here the flag stands outside the quotes and arrives as a boolean.
    return "share_complete('" + javaScriptString(shareID) + "', " + slideFlagText(shared) + ");";
}

std::string goodsWidgetComplete(std::string_view widgetID) {
    return quotedCall("goods_widget_complete", widgetID, "");
}

std::string clearSlide(std::int64_t index) {
    return "(function(){clear_slide('" + std::to_string(index) + "');})()";
}

std::string shareSlideScreenshot(std::string_view id) { return quotedCall("share_slide_screenshot", id, ";"); }

std::string documentDirection(bool rightToLeft) {
    return std::string("document.documentElement.dir='") + (rightToLeft ? "rtl" : "ltr") + "'";
}

std::string audio(bool muted) { return muted ? "story_slide_disable_audio()" : "story_slide_enable_audio()"; }

} // namespace kestrevane::SlideScripts
