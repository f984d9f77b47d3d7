#pragma once
// The overlay a slide opens to ask for one value: free text, an e-mail address ("email") or a
// phone number ("tel"). It blurs the page, shows a panel styled by the slide's configuration
// (every size in the slide's own units, scaled by `factor` = overlay width ÷ the configured
// reference width), lifts the panel 140 points above the centre while the keyboard is up, shows
// its send button only while the value is acceptable, and ends with exactly one result to its
// delegate: the value when the user sends, the empty result when the user taps beside the panel.
// It tells its delegate when it is added (true) and removed (false).
//
// `create` checks the configuration first: a required key that is missing or of another type,
// a number (required or optional) whose magnitude passes `maximumConfigNumber`, or a reference
// width that is not above 0 or scales the overlay by more than `maximumFactor` (so every size
// drawn is finite), gives the key at fault (a path inside "config") and makes no overlay.
//
// Free text: an edit is refused when it would leave more than `textMaxChars` characters
// (extended grapheme clusters); an edit that does not lengthen the text (its replacement has no
// more characters than the range it replaces) always passes, so a text over the limit can still
// be shortened. A keystroke counts the result no further than one past the limit. The box
// grows with the text up to `textMaxLines` lines ("maxLines", at least 1 and at most 1000, far
// beyond any screen) and then scrolls; when the text passed the cap before its height there
// was recorded, the box is the paddings plus `textMaxLines` lines tall.
// E-mail: a replacement holding an emoji is refused.
// Phone: a code from the country table picks the number's mask; its untyped rest shows behind
// the number.
//
// Main thread. Every callback the overlay installs holds it weakly. Renames C++ forces: the
// text-view and field delegate operations keep the platform layer's names
// (`shouldChangeText`, `shouldChangeCharacters`).
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/ui/Button.h"
#include "KestrevaneSDK/platform/ui/Font.h"
#include "KestrevaneSDK/platform/ui/Label.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/ui/Point.h"
#include "KestrevaneSDK/platform/ui/TextField.h"
#include "KestrevaneSDK/platform/ui/TextView.h"
#include "KestrevaneSDK/platform/ui/View.h"
#include "KestrevaneSDK/slide/StoryInputDelegate.h"

namespace kestrevane {

class CSPhoneFormattedTextField;

/// A configuration the overlay cannot be made from: the key at fault and why.
struct StoryInputConfigError {
    std::string key;
    std::string reason;
};

class StoryInput : public platform::View, public platform::TextViewDelegate, public platform::TextFieldDelegate {
public:
    /// The largest magnitude of a number in the configuration (a size in the slide's units, a
    /// percentage of the overlay).
    static constexpr double maximumConfigNumber = 10000;
    /// The most `factor` may be: a reference width below the overlay width divided by this is
    /// refused.
    static constexpr double maximumFactor = 100;

    static Result<std::shared_ptr<StoryInput>, StoryInputConfigError> create(const platform::Rect& frame,
                                                                            const nlohmann::json& config);
    ~StoryInput() override;

    std::shared_ptr<StoryInputDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<StoryInputDelegate>& delegate) { delegate_ = delegate; }
    /// The id the result is reported under (the empty text when the slide gave none).
    std::optional<std::string> serverID;

    const std::string& inputType() const { return inputType_; }
    std::optional<platform::Font> inputFont() const { return inputFont_; }
    double factor() const { return factor_; }
    double width() const { return width_; }
    platform::Point viewCenter() const { return viewCenter_; }
    const std::optional<std::string>& placeholder() const { return placeholder_; }
    const std::shared_ptr<platform::LayoutConstraint>& containerXPosition() const { return containerXPosition_; }
    const std::shared_ptr<platform::LayoutConstraint>& containerYPosition() const { return containerYPosition_; }
    const std::shared_ptr<platform::LayoutConstraint>& buttonPosition() const { return buttonPosition_; }
    const std::shared_ptr<platform::View>& blureView() const { return blureView_; }
    const std::shared_ptr<platform::View>& panel() const { return panel_; }
    const std::shared_ptr<platform::View>& container() const { return container_; }
    const std::shared_ptr<platform::Button>& doneButton() const { return doneButton_; }
    const std::shared_ptr<platform::TextView>& inputTextView() const { return inputTextView_; }
    const std::shared_ptr<platform::TextField>& emailField() const { return emailField_; }
    const std::shared_ptr<platform::Label>& phoneInputLabel() const { return phoneInputLabel_; }
    const std::shared_ptr<CSPhoneFormattedTextField>& phoneCodeField() const { return phoneCodeField_; }
    const std::shared_ptr<CSPhoneFormattedTextField>& phoneNumberField() const { return phoneNumberField_; }
    const std::shared_ptr<platform::Label>& questionLabel() const { return questionLabel_; }
    const std::shared_ptr<platform::LayoutConstraint>& textHeightConstraint() const { return textHeightConstraint_; }
    double textHeightForLines() const { return textHeightForLines_; }
    std::int64_t textMaxLines() const { return textMaxLines_; }
    std::int64_t textMaxChars() const { return textMaxChars_; }
    /// Whether the send button hangs below the content (shown).
    bool isDoneButtonShown() const;

    // ---- handlers ----------------------------------------------------------------------------
    void handleSingleTap();
    void doneTouch();
    void keyboardWillAppear(const platform::Notification& notification);
    void keyboardWillHide(const platform::Notification& notification);
    void beginMailEdit();
    void mailEdit();
    void endMailEdit();
    void phoneCodeDidChange();
    void phoneNumberDidChange();

    // TextViewDelegate
    void textViewDidBeginEditing(platform::TextView& view) override;
    void textViewDidChange(platform::TextView& view) override;
    void textViewDidEndEditing(platform::TextView& view) override;
    bool shouldChangeText(platform::TextView& view, platform::TextRange range, const std::string& replacement) override;
    // TextFieldDelegate
    bool shouldChangeCharacters(platform::TextField& field, platform::TextRange range,
                                const std::string& replacement) override;

    void didMoveToSuperview() override;

    struct Token {
    private:
        Token() = default;
        friend class StoryInput;
    };
    StoryInput(Token, const platform::Rect& frame);

private:
    struct Style;
    void setupView(const Style& style);
    void buildInputBox(const Style& style, const std::shared_ptr<platform::View>& content);
    void showDoneButton(bool show);
    void updateFreeTextHeight();
    void updateMaskHint(const std::string& mask);
    void updatePhoneButton();
    void close(bool send);
    std::weak_ptr<StoryInput> weakSelf();

    std::weak_ptr<StoryInputDelegate> delegate_;
    std::string inputType_;
    std::optional<platform::Font> inputFont_;
    double factor_ = 0;
    nlohmann::json settings_;
    double width_ = 0;
    platform::Point viewCenter_{0, 0};
    std::optional<std::string> placeholder_;
    std::shared_ptr<platform::LayoutConstraint> containerXPosition_;
    std::shared_ptr<platform::LayoutConstraint> containerYPosition_;
    std::shared_ptr<platform::LayoutConstraint> buttonPosition_;
    std::shared_ptr<platform::View> blureView_;
    std::shared_ptr<platform::View> panel_;
    std::shared_ptr<platform::View> container_;
    std::shared_ptr<platform::Button> doneButton_;
    std::shared_ptr<platform::TextView> inputTextView_;
    std::shared_ptr<platform::TextField> emailField_;
    std::shared_ptr<platform::Label> phoneInputLabel_;
    std::shared_ptr<CSPhoneFormattedTextField> phoneCodeField_;
    std::shared_ptr<CSPhoneFormattedTextField> phoneNumberField_;
    std::shared_ptr<platform::Label> questionLabel_;
    std::shared_ptr<platform::LayoutConstraint> textHeightConstraint_;
    double textHeightForLines_ = 0;
    std::int64_t textMaxLines_ = 1;
    std::int64_t textMaxChars_ = 255;
    double lineHeight_ = 50;
    double verticalPadding_ = 0;
    double restingX_ = 0;
    double restingY_ = 0;
    bool buttonShown_ = false;
    bool closing_ = false;
    std::vector<platform::NotificationCenter::Token> observers_;
};

} // namespace kestrevane
