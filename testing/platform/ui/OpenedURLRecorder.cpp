/*
 * Keeps one recorder for the whole process and sets it as the application's URL opener when it is
 * first made. Later shared() calls leave the current opener alone, so only install() puts the
 * recorder back.
 */
#include "testing/platform/ui/OpenedURLRecorder.h"

#include <memory>

namespace kestrevane::platform {

namespace {
std::shared_ptr<OpenedURLRecorder>& openedURLRecorder() {
    static std::shared_ptr<OpenedURLRecorder> recorder = [] {
        auto made = std::make_shared<OpenedURLRecorder>();
        Application::shared().setURLOpener(made);
        return made;
    }();
    return recorder;
}
} // namespace

OpenedURLRecorder& OpenedURLRecorder::shared() { return *openedURLRecorder(); }

void OpenedURLRecorder::install() { Application::shared().setURLOpener(openedURLRecorder()); }

void OpenedURLRecorder::clear() {
    opened_.clear();
    answer_ = nullptr;
}

bool OpenedURLRecorder::canOpenURL(const std::string& url) const {
    return answer_ ? answer_(url) : headless_.canOpenURL(url);
}

bool OpenedURLRecorder::open(const std::string& url, const UserInfo& options) {
    const bool success = answer_ ? answer_(url) : headless_.open(url, options);
    // Recorded once the answer is known, so an answer function that reads openedURLs() does not
    // find its own request there.
    opened_.push_back({url, options, success});
    return success;
}

} // namespace kestrevane::platform
