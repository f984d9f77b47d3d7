#pragma once
// The share sheet: the items to share, the activity types to leave out, and the handler told
// how sharing ended. Present it like any controller; the user's choice ends it through
// `simulateCompletion`, which starts dismissing the sheet (when it is presented) and then
// calls the handler synchronously, as the platform does when the user picks or cancels.
//
// Platform name mapping: the closure property completionWithItemsHandler keeps its name.
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/ui/Rect.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"

namespace kestrevane::platform {

/// Activity type identifiers as the platform names them.
namespace ActivityType {
inline constexpr const char* copyToPasteboard = "com.apple.UIKit.activity.CopyToPasteboard";
inline constexpr const char* message = "com.apple.UIKit.activity.Message";
inline constexpr const char* mail = "com.apple.UIKit.activity.Mail";
inline constexpr const char* airDrop = "com.apple.UIKit.activity.AirDrop";
inline constexpr const char* saveToCameraRoll = "com.apple.UIKit.activity.SaveToCameraRoll";
inline constexpr const char* print = "com.apple.UIKit.activity.Print";
inline constexpr const char* assignToContact = "com.apple.UIKit.activity.AssignToContact";
inline constexpr const char* addToReadingList = "com.apple.UIKit.activity.AddToReadingList";
} // namespace ActivityType

class ActivityViewController : public ViewController {
public:
    using CompletionWithItemsHandler = std::function<void(std::optional<std::string> activityType, bool completed,
                                                          std::vector<std::any> returnedItems,
                                                          std::optional<std::string> error)>;

    explicit ActivityViewController(std::vector<std::any> activityItems);

    const std::vector<std::any>& activityItems() const { return items_; }
    const std::vector<std::string>& excludedActivityTypes() const { return excluded_; }
    void setExcludedActivityTypes(std::vector<std::string> types) { excluded_ = std::move(types); }
    CompletionWithItemsHandler completionWithItemsHandler;

    /// Where the sheet points from on a pad (a popover).
    std::shared_ptr<View> sourceView() const { return sourceView_.lock(); }
    void setSourceView(const std::shared_ptr<View>& view) { sourceView_ = view; }
    Rect sourceRect() const { return sourceRect_; }
    void setSourceRect(const Rect& rect) { sourceRect_ = rect; }

    /// User input (what the share sheet delivers): the user picked `activityType` (or
    /// cancelled: nullopt, false).
    void simulateCompletion(std::optional<std::string> activityType, bool completed);

private:
    std::vector<std::any> items_;
    std::vector<std::string> excluded_;
    std::weak_ptr<View> sourceView_;
    Rect sourceRect_;
};

} // namespace kestrevane::platform
