#pragma once
// The view controller that shows one in-app message: its content view (sized after the
// message's kind and ratio), the close control, and its presentation over the host's top
// view controller as a bottom sheet, a pop-up or a full-screen page (IAMPresentation.h).
//
// What the owner may rely on:
// - `show` answers exactly once: true once the message is on screen, false when it cannot be
//   presented (no top view controller, the top one already presents, the presentation is
//   refused); a refused show leaves nothing behind (`clean()` ran).
// - On screen: the host's `inAppMessageWillShow`, then "show" (queued), the content cache
//   pointed at the message, its events and the shared assets' states forwarded to the content
//   view, "open".
// - Closing (close button, the page, the backdrop, `dismissForAPI`): "close" (queued), the
//   content torn down, the hooks it installed removed (hooks set since by others stay), the
//   owner told once (`iamReaderDidClose`), then the host's `inAppMessageDidClose`, once. A
//   reader only covered by a controller it presents is not torn down.
//
// Stories and games a message opens are not shown over it yet: those requests are logged and
// dropped. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/cache/CacheEvent.h"
#include "KestrevaneSDK/core/IAMReaderProtocol.h"
#include "KestrevaneSDK/messages/IAMContentViewDelegate.h"
#include "KestrevaneSDK/messages/IAMPresentation.h"
#include "KestrevaneSDK/network/NetworkError.h"
#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"

namespace kestrevane {

class CustomIconButton;
class IAMContentView;
class IAMessage;
class IAMReader;

/// The reader's owner; told once when the message closed.
class IAMReaderDeleagate {
public:
    virtual ~IAMReaderDeleagate() = default;
    virtual void iamReaderDidClose(const IAMReader& reader) = 0;
};

class IAMReader : public platform::ViewController, public IAMContentViewDelegate, public IAMReaderProtocol {
public:
    using BoolCompletion = std::function<void(bool)>;

    static std::shared_ptr<IAMReader> create();

    std::shared_ptr<IAMReaderDeleagate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<IAMReaderDeleagate>& delegate) { delegate_ = delegate; }
    const std::shared_ptr<IAMContentView>& contentView() const { return contentView_; }
    const std::shared_ptr<platform::View>& closeControl() const { return closeControl_; }
    const std::shared_ptr<IAMTransitionDelegate>& presentTransitioningDelegate() const { return presentDelegate_; }

    /// Builds and presents `message`; see above.
    void show(std::shared_ptr<IAMessage> message, BoolCompletion completion);
    /// The answer of a content request: shows the message; a failed request answers false.
    void messageLoaded(const Result<std::shared_ptr<IAMessage>, NetworkError>& result, BoolCompletion completion);
    /// Tears the reader down without dismissing it; the owner's record of it goes.
    void clean();
    void closeTouch();

    // IAMContentViewDelegate
    void showStory(std::int64_t id, std::int64_t slideIndex) override;
    void openGame(const Game& game) override;
    void closeMessage() override;
    void retryContent() override;

    // IAMReaderProtocol
    void dismissForAPI(std::function<void()> completion) override;
    void presentController(std::shared_ptr<platform::ViewController> controller,
                           platform::ModalPresentationStyle modalPresentationStyle,
                           platform::ModalTransitionStyle modalTransitionStyle) override;

    // platform
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    /// The content cache's reports for the shown message, forwarded to the content view.
    void handleCacheEvent(const std::string& contentID, const std::optional<CacheEvent::Complete>& complete,
                          const std::optional<CacheEvent::Failure>& failure);

    struct Token {
    private:
        Token() = default;
        friend class IAMReader;
    };
    explicit IAMReader(Token) {}
    ~IAMReader() override;

private:
    std::weak_ptr<IAMReader> weakSelf();
    void presentReader(BoolCompletion completion);
    void messagePresented(BoolCompletion completion);
    void startContentCaching();
    void tearDown();
    void finishClosing();

    std::weak_ptr<IAMReaderDeleagate> delegate_;
    std::shared_ptr<IAMessage> message_;
    std::shared_ptr<IAMContentView> contentView_;
    std::shared_ptr<platform::View> closeControl_;
    std::shared_ptr<IAMTransitionDelegate> presentDelegate_;
    bool presented_ = false;
    bool tornDown_ = false;
    std::uint64_t assetsObserver_ = 0;
    bool closed_ = false;
    bool showEventSent_ = false;
};

} // namespace kestrevane
