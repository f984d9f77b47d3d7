#pragma once
// The application's URL opener in tests: it records every `open` request with its answer.
// Answers are the headless opener's unless a test sets its own with `setAnswer`. `shared()`
// is installed as the application's opener when first used (and by `install()`). Main thread
// only.
#include <functional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/foundation/UserInfo.h"
#include "KestrevaneSDK/platform/ui/Application.h"

namespace kestrevane::platform {

class OpenedURLRecorder final : public Application::URLOpener {
public:
    struct OpenedURL {
        std::string url;
        UserInfo options;
        bool succeeded = false;
    };

    static OpenedURLRecorder& shared();
    /// Makes `shared()` the application's URL opener again.
    static void install();

    const std::vector<OpenedURL>& openedURLs() const { return opened_; }
    /// Replaces the headless answer of `open` and `canOpenURL` (empty: back to it).
    void setAnswer(std::function<bool(const std::string& url)> answer) { answer_ = std::move(answer); }
    /// Forgets the records and the answer.
    void clear();

    bool canOpenURL(const std::string& url) const override;
    bool open(const std::string& url, const UserInfo& options) override;

private:
    Application::HeadlessURLOpener headless_;
    std::function<bool(const std::string&)> answer_;
    std::vector<OpenedURL> opened_;
};

} // namespace kestrevane::platform
