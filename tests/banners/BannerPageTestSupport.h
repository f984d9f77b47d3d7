#pragma once
// Set-up of the banner page tests: the page library set-up (fresh entry object and client,
// empty caches, shared assets complete, a session for "user-1"), a window, banners whose page
// file is cached as an earlier run would have left it, a record of the host's banner events and
// of the js warnings, and views driven through their operations and their web view's driver.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/banners/KSVBanner.h"
#include "KestrevaneSDK/banners/KSVBannerContentView.h"
#include "KestrevaneSDK/core/KSVLoggerProtocol.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "testing/LocalBackend.h"

namespace kestrevane::testing {

/// Keeps the warning texts of level js.
class BannerLogRecorder : public KSVLoggerProtocol {
public:
    std::vector<KSVLogLevel> level() const override { return {KSVLogLevel::all}; }
    void setLevel(std::vector<KSVLogLevel>) override {}
    void log(const KSVLogObject& object) override;
    std::vector<std::string> scriptWarnings() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> warnings_;
};

class BannerPageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Opens the session for "user-1" (anonymous when asked).
    void startSession(bool anonymous = false);
    /// A banner of id `id` (updated at 5) whose one slide is `html`; its page file is cached.
    static std::shared_ptr<KSVBanner> makeBanner(const std::string& id, nlohmann::json extra = {},
                                                 const std::string& html = "<p>slide</p>");
    /// A view for `banner` in the window.
    std::shared_ptr<KSVBannerContentView> makeView(const std::shared_ptr<KSVBanner>& banner);
    /// The page file loaded, the page ready to render and its slide loaded (scripts so far are
    /// consumed by `newScripts`).
    std::shared_ptr<KSVBannerContentView> readyView(const std::shared_ptr<KSVBanner>& banner);
    /// The page posts `body` under `name`; the main queue runs.
    static void post(KSVBannerContentView& view, const std::string& name, nlohmann::json body = nullptr,
                     bool mainFrame = true);
    /// The scripts evaluated since the last call (per view).
    std::vector<std::string> newScripts(const KSVBannerContentView& view);
    static std::vector<std::string> scripts(const KSVBannerContentView& view);

    LocalBackend api;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<BannerLogRecorder> logger;
    /// "click:<id>:<link>", "widget:<id>:<name>:<data>", "show:<id>" in delivery order.
    std::vector<std::string> bannerEvents;

private:
    std::vector<std::pair<const KSVBannerContentView*, std::size_t>> seen_;
};

} // namespace kestrevane::testing
