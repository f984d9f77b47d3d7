/*
 * Drives banner views as their page would and turns what comes back into text the tests can
 * compare. `SetUp` builds the window and the recorder that `startSession` later hands to the entry
 * object, so a session is opened after it. A banner from `makeBanner` goes into `makeView` or
 * `readyView`, and `post` then plays the page's messages through the web view driver. Effects are
 * read in two places: `bannerEvents` for what the host was told, and `newScripts` for what the
 * view evaluated in its page.
 */
#include "tests/banners/BannerPageTestSupport.h"

#include <fstream>

#include "KestrevaneSDK/cache/LRUCacheManager.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/util/NSFileManager.h"
#include "testing/platform/web/WebViewDriver.h"
#include "testing/slide/PageTestHost.h"

namespace kestrevane::testing {

void BannerLogRecorder::log(const KSVLogObject& object) {
    // A js record without a warning text is dropped as well, so the dereference below has a value.
    if (object.data.level != KSVLogLevel::js || !object.warning) return;
    std::lock_guard lock(mutex_);
    warnings_.push_back(*object.warning);
}

std::vector<std::string> BannerLogRecorder::scriptWarnings() const {
    // Copies under the lock, so the caller can walk the list while further records arrive.
    std::lock_guard lock(mutex_);
    return warnings_;
}

void BannerPageTest::SetUp() {
    resetLibraryForPages(api);
    window = platform::Window::create(platform::Rect{0, 0, 375, 600});
    logger = std::make_shared<BannerLogRecorder>();
}

void BannerPageTest::TearDown() { tearDownLibraryForPages(api); }

void BannerPageTest::startSession(bool anonymous) {
    // A failed ASSERT leaves this helper alone: the logger and the event handler are then not
    // installed, though the test body goes on.
    ASSERT_TRUE(openPageSession(api, anonymous)) << "the session did not open";
    auto& entry = Kestrevane::shared();
    entry.isLoggingEnabled = true;
    entry.setLogger(logger);
    // The handler captures the fixture, so it must not be called once the test object is gone.
    entry.ksvBannerEvent = [this](const KSVEvent::KSVBanner& event) {
        using E = KSVEvent::KSVBanner;
        if (auto click = std::get_if<E::ClickOnButton>(&event.value)) {
            bannerEvents.push_back("click:" + click->bannerData.id.value_or("") + ":" + click->link);
        } else if (auto widget = std::get_if<E::WidgetEvent>(&event.value)) {
            std::string data;
            for (const auto& [key, value] : widget->data.value_or(platform::UserInfo{})) {
                // The pointer form of `any_cast` gives null for another type, so entries that do
                // not hold a json value are left out instead of throwing.
                if (auto json = std::any_cast<nlohmann::json>(&value)) data += key + "=" + json->dump() + ";";
            }
            bannerEvents.push_back("widget:" + widget->bannerData.id.value_or("") + ":" + widget->name + ":" + data);
        } else if (auto show = std::get_if<E::Show>(&event.value)) {
            bannerEvents.push_back("show:" + show->bannerData.id.value_or(""));
        } else {
            bannerEvents.push_back("other");
        }
    };
}

std::shared_ptr<KSVBanner> BannerPageTest::makeBanner(const std::string& id, nlohmann::json extra,
                                                      const std::string& html) {
    // `stoll` throws on an id that does not begin with a number, so ids are given as digits, such
    // as "12".
    nlohmann::json json = {{"id", std::stoll(id)},
                           {"updated_at", 5},
                           {"layout", "<html>banner " + id + "</html>"},
                           {"slides", {{{"index", 0}, {"html", html}}}}};
    // The default `extra` is null and is skipped. An object replaces whole top-level keys: passing
    // "slides" discards the slide built from `html`.
    if (extra.is_object()) json.update(extra);
    auto banner = KSVBanner::decode(json);
    // The name joins the id and the `updated_at` above: banner "12" gives bn_12_5.html.
    const std::string fileName = "bn_" + id + "_5.html";
    NSFileManager::createFolderIfNeeded(NSFileManager::lruCacheFolderPath());
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // record is added.
    std::ofstream(NSFileManager::lruCacheFolderPath() + "/" + fileName, std::ios::binary) << "<html></html>";
    LRUCacheManager::shared().add(CacheObject{fileName, fileName, fileName, 0, 0});
    return banner;
}

std::shared_ptr<KSVBannerContentView> BannerPageTest::makeView(const std::shared_ptr<KSVBanner>& banner) {
    auto view = KSVBannerContentView::create(banner, nullptr, platform::Rect{0, 0, 335, 200});
    window->addSubview(view);
    return view;
}

std::shared_ptr<KSVBannerContentView> BannerPageTest::readyView(const std::shared_ptr<KSVBanner>& banner) {
    auto view = makeView(banner);
    // The order is that of a page coming up: navigation ends, the page reports it can render, then
    // its slide is loaded.
    platform::WebViewDriver::finishNavigation(*view->webView());
    post(*view, "storyRenderReady");
    post(*view, "storyLoaded");
    // Called for its side effect: the scripts of the start-up are marked as seen, and the test's
    // next call returns later ones.
    newScripts(*view);
    return view;
}

void BannerPageTest::post(KSVBannerContentView& view, const std::string& name, nlohmann::json body, bool mainFrame) {
    platform::WebViewDriver::postScriptMessage(*view.webView(), name, std::move(body), mainFrame);
    // Whatever the message queued on the main queue has run when `post` returns, so tests can
    // check at once.
    platform::MainQueue::shared().runUntilIdle();
}

std::vector<std::string> BannerPageTest::scripts(const KSVBannerContentView& view) {
    if (!view.webView()) return {};
    return platform::WebViewDriver::javaScriptLog(*view.webView());
}

std::vector<std::string> BannerPageTest::newScripts(const KSVBannerContentView& view) {
    auto all = scripts(view);
    std::size_t* seen = nullptr;
    for (auto& [key, count] : seen_) {
        if (key == &view) seen = &count;
    }
    if (!seen) {
        seen_.emplace_back(&view, 0);
        // Taken after `emplace_back`, which may move the elements and would leave an earlier
        // pointer dangling.
        seen = &seen_.back().second;
    }
    // With 3 scripts seen and 5 in the log, the last 2 are returned. The `min` keeps the start
    // inside the log should it be shorter than the count.
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(*seen, all.size())), all.end());
    *seen = all.size();
    return fresh;
}

} // namespace kestrevane::testing
