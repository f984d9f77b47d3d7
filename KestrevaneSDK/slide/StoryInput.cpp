/*
 * Builds the overlay in which a story slide asks for a phone number, an e-mail address or free
 * text, and hands the answer to a delegate. StoryInput::create has Style::read check the
 * configuration first; setupView then makes the backdrop, the panel and the one kind of input that
 * inputType_ selects in buildInputBox. Edit handlers judge the current text and call
 * showDoneButton, which slides the send button out or back. A tap on the backdrop or on that
 * button ends in close, which animates out, reports to the delegate and removes the view.
 * Callbacks hold weak pointers, so none of them keeps the overlay alive.
 */
#include "KestrevaneSDK/slide/StoryInput.h"

#include <algorithm>
#include <cmath>

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/TapGestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/VisualEffectView.h"
#include "KestrevaneSDK/slide/CSPhoneFormattedTextField.h"
#include "KestrevaneSDK/slide/ConfigurationRepo.h"
#include "KestrevaneSDK/slide/PhoneCountryCodes.h"
#include "KestrevaneSDK/slide/PhoneFormatter.h"
#include "KestrevaneSDK/util/StringEmoji.h"
#include "KestrevaneSDK/util/StringHelpers.h"
#include "KestrevaneSDK/util/UIColor.h"
#include "KestrevaneSDK/util/UTF8.h"

namespace kestrevane {

// Parts of a read configuration.
namespace storyinputstyle {

// Already multiplied by the slide's factor when InputConfigReader::padding returns it, so the
// values go into constraints and insets as they are. The sizes in InputTextStyle below are still
// unscaled.
struct InputPadding {
    double top = 0, left = 0, bottom = 0, right = 0;
};

// Sizes are in slide units and get scaled at the point of use, by inputScaledFont and
// inputCentredText. For the input's own text, value stays empty and lineHeight stays 0, because
// inputTextStyleOf does not read those keys there.
struct InputTextStyle {
    std::string value;
    platform::Color color;
    std::string family;
    double size = 0;
    double lineHeight = 0;
};

} // namespace storyinputstyle

using storyinputstyle::InputPadding;
using storyinputstyle::InputTextStyle;

namespace {

using platform::Color;
using platform::LayoutConstraint;

// Used for the backdrop's fade-in and for moving the panel and the send button; closing has its
// own, shorter duration, after which the answer is delivered.
constexpr double kInputAnimation = 0.3;
constexpr double kInputCloseAnimation = 0.2;
// Offset of the panel's centre from the overlay's centre while the keyboard is up; negative moves
// it up. It is fixed and does not depend on the keyboard's height.
constexpr double kKeyboardLift = -140;
constexpr const char* kMinus = "\xE2\x88\x92"; // U+2212, one digit slot of a phone mask

// A slot takes three bytes but is one character: a count of 4 gives 12 bytes and 4 characters.
// This is why mask lengths are compared through utf8::characters and not through size(). A count
// of 0 gives an empty text.
std::string repeatedSlots(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += kMinus;
    return text;
}


// Reads the configuration; a fault throws the key's path and what is wrong.
struct InputConfigReader {
    // All mandatory keys pass through here. The type test is handed in as a pointer to a json
    // member function, so the callers can convert the result without checking again. A JSON null
    // counts as missing. The returned reference points into parent and lives no longer than it
    // does.
    static const nlohmann::json& required(const nlohmann::json& parent, const std::string& path, const char* key,
                                          bool (nlohmann::json::*is)() const noexcept, const char* what) {
        auto found = parent.find(key);
        // At the top level path is empty and the key stands alone; deeper down the two are joined,
        // so "configV2.main" and "button" give "configV2.main.button".
        std::string at = path.empty() ? key : path + "." + key;
        if (found == parent.end() || found->is_null()) throw StoryInputConfigError{at, "is missing"};
        if (!((*found).*is)()) throw StoryInputConfigError{at, std::string("must be ") + what};
        return *found;
    }
    static const nlohmann::json& object(const nlohmann::json& parent, const std::string& path, const char* key) {
        return required(parent, path, key, &nlohmann::json::is_object, "an object");
    }
    static double number(const nlohmann::json& parent, const std::string& path, const char* key) {
        const double value = required(parent, path, key, &nlohmann::json::is_number, "a number").get<double>();
        return withinRange(value, path, key);
    }
    // Every number a slide gives is a size in its units or a percentage: one bound for all, so
    // that nothing scaled from them overflows.
    static double withinRange(double value, const std::string& path, const char* key) {
        // Written as a negated "<=" so that a NaN, for which every comparison is false, is refused
        // as well.
        if (!(std::fabs(value) <= StoryInput::maximumConfigNumber)) {
            throw StoryInputConfigError{path.empty() ? key : path + "." + key,
                                        "must be a number from -" + numberText(StoryInput::maximumConfigNumber) +
                                            " to " + numberText(StoryInput::maximumConfigNumber)};
        }
        return value;
    }
    // Goes through a whole number because std::to_string on a double would print six decimals in
    // the message.
    static std::string numberText(double value) { return std::to_string(static_cast<long long>(value)); }
    static std::string text(const nlohmann::json& parent, const std::string& path, const char* key) {
        return required(parent, path, key, &nlohmann::json::is_string, "a text").get<std::string>();
    }
    static Color color(const nlohmann::json& parent, const std::string& path, const char* key) {
        return UIColor::colorWithHexString(text(parent, path, key), 1.0);
    }
    // Optional numbers: absent or of another type give the default; a number out of range is a
    // fault.
    static double optionalNumber(const nlohmann::json& parent, const std::string& path, const char* key,
                                 double fallback) {
        auto found = parent.find(key);
        return found != parent.end() && found->is_number() ? withinRange(found->get<double>(), path, key) : fallback;
    }
    static InputPadding padding(const nlohmann::json& parent, const std::string& path, const char* key,
                                double factor) {
        // The padding object itself must be there, but a side left out of it counts as 0. With a
        // factor of 2, {"top": 10} becomes 20 at the top and 0 on the other three sides.
        const auto& object = InputConfigReader::object(parent, path, key);
        const std::string at = path.empty() ? key : path + "." + key;
        auto side = [&](const char* name) {
            return static_cast<double>(static_cast<float>(optionalNumber(object, at, name, 0))) * factor;
        };
        return InputPadding{side("top"), side("left"), side("bottom"), side("right")};
    }
};


// A title or question style (value and line height included), or the input's (neither).
InputTextStyle inputTextStyleOf(const nlohmann::json& text, const std::string& path, bool titleStyle) {
    using R = InputConfigReader;
    InputTextStyle style;
    if (titleStyle) style.value = R::text(text, path, "value");
    style.color = R::color(text, path, "color");
    style.family = R::text(text, path, "family");
    style.size = R::number(text, path, "size");
    if (titleStyle) style.lineHeight = R::number(text, path, "lineHeight");
    return style;
}

// The font the slide names, or the system font of that size when there is no such font.
platform::Font inputScaledFont(const std::string& family, double size, double factor) {
    return platform::Font::existing(family, size * factor).value_or(platform::Font::systemFont(size * factor));
}

// Meant for styles read with titleStyle set, the question and the button, since it uses value and
// lineHeight. The line height is a minimum, so a taller font still gets the room it needs.
platform::AttributedString inputCentredText(const InputTextStyle& style, double factor) {
    platform::TextRun run(style.value);
    run.font = inputScaledFont(style.family, style.size, factor);
    run.foregroundColor = style.color;
    platform::ParagraphStyle paragraph;
    paragraph.alignment = platform::TextAlignment::center;
    paragraph.minimumLineHeight = style.lineHeight * factor;
    run.paragraphStyle = paragraph;
    return platform::AttributedString(std::vector<platform::TextRun>{run});
}

// Constraints read "view edge = other edge + constant", so bottom and right are negated to make
// positive paddings point inwards: a bottom of 10 puts the view's lower edge 10 above that of the
// other view. Both views must already share a hierarchy when this is called, so callers add the
// subview first.
void pinInputView(const std::shared_ptr<platform::View>& view, const std::shared_ptr<platform::View>& to, double top,
         double left, double bottom, double right) {
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    LayoutConstraint::activate({view->topAnchor().constraintEqualTo(to->topAnchor(), top),
                                view->leadingAnchor().constraintEqualTo(to->leadingAnchor(), left),
                                view->bottomAnchor().constraintEqualTo(to->bottomAnchor(), -bottom),
                                view->trailingAnchor().constraintEqualTo(to->trailingAnchor(), -right)});
}

// The colour and numbers are read from the JSON again here, after Style::read has been through the
// same keys. A border key added here needs a matching check there, because an exception thrown at
// this point is no longer caught by create.
void styleInputBox(platform::View& box, const nlohmann::json& border, const std::string& path, Color background,
              double factor) {
    using R = InputConfigReader;
    box.setBackgroundColor(background);
    // The radius grows with the slide's factor, while the border width below is taken as given.
    box.layer()->setCornerRadius(static_cast<float>(R::optionalNumber(border, path, "radius", 0)) * factor);
    box.layer()->setBorderWidth(static_cast<float>(R::optionalNumber(border, path, "width", 0)));
    box.layer()->setBorderColor(R::color(border, path, "color"));
    box.layer()->setMasksToBounds(false);
}

} // namespace

// Everything the configuration says, read and checked before any view is made.
struct StoryInput::Style {
    // A copy, not a reference: setupView stores it in settings_, and read takes its references
    // from it.
    nlohmann::json configV2;
    double factor = 0;
    double width = 0;
    platform::Point center{0, 0};
    Color mainBackground;
    nlohmann::json mainBorder;
    InputPadding mainPadding;
    Color buttonBackground;
    InputPadding buttonPadding;
    InputTextStyle buttonText;
    std::string inputType;
    nlohmann::json inputBorder;
    Color inputBackground;
    InputPadding inputPadding;
    InputTextStyle inputText;
    // Stays unset for "tel". For the other types it is required, though it may be an empty text.
    std::optional<std::string> placeholder;
    std::string value;
    // This default and the one for limit apply when the key is absent or is not a JSON integer; a
    // value such as 3.0 counts as not an integer.
    std::int64_t maxLines = 1;
    std::int64_t limit = 255;
    std::optional<InputTextStyle> question;
    InputPadding questionPadding;

    // A border's numbers, read while the views are made, checked here first.
    static void checkBorder(const nlohmann::json& border, const std::string& path) {
        // Called only for the exception it may throw; the result is dropped. The views read the
        // same keys later, outside the try block in create, where a fault would escape to the
        // caller instead of becoming a failure result.
        InputConfigReader::optionalNumber(border, path, "radius", 0);
        InputConfigReader::optionalNumber(border, path, "width", 0);
    }

    // Reads top to bottom and stops at the first fault, so the error names one key even if several
    // are wrong. Percentages are turned into lengths here with the frame's size, so the frame must
    // have its final size when create is called.
    static Style read(const nlohmann::json& config, const platform::Rect& frame) {
        using R = InputConfigReader;
        Style style;
        style.configV2 = R::object(config, "", "configV2");
        // The references below point into the copy held by style, which must therefore not be
        // reassigned while they are in use.
        const auto& v2 = style.configV2;
        double reference = R::number(v2, "configV2", "factor");
        // Checked before the division below, which would otherwise give an infinite or negative
        // factor.
        if (!(reference > 0)) throw StoryInputConfigError{"configV2.factor", "must be above 0"};
        // The configuration is drawn for a slide of this reference width, and the factor maps its
        // units to the real frame: a frame 750 wide with a reference of 375 gives 2, so a font
        // size of 16 becomes 32.
        style.factor = frame.size.width / reference;
        // The message turns the condition round: width / reference <= maximum is the same as
        // reference >= width / maximum, and the reference is the number the configuration can
        // change.
        if (!(style.factor <= StoryInput::maximumFactor))
            throw StoryInputConfigError{"configV2.factor", "must be at least the overlay width divided by " +
                                                               R::numberText(StoryInput::maximumFactor)};
        const double f = style.factor;
        const auto& main = R::object(v2, "configV2", "main");
        const std::string m = "configV2.main";
        style.mainBackground = R::color(R::object(main, m, "background"), m + ".background", "color");
        style.mainBorder = R::object(main, m, "border");
        // The colour is read and dropped for the same reason as in checkBorder: a missing one is
        // reported here, before any view exists.
        R::color(style.mainBorder, m + ".border", "color");
        checkBorder(style.mainBorder, m + ".border");
        style.mainPadding = R::padding(main, m, "padding", f);

        const auto& button = R::object(main, m, "button");
        const std::string b = m + ".button";
        style.buttonBackground = R::color(R::object(button, b, "background"), b + ".background", "color");
        style.buttonPadding = R::padding(button, b, "padding", f);
        style.buttonText = inputTextStyleOf(R::object(button, b, "text"), b + ".text", true);

        const auto& input = R::object(main, m, "input");
        const std::string in = m + ".input";
        style.inputType = R::text(input, in, "type");
        style.inputBorder = R::object(input, in, "border");
        R::color(style.inputBorder, in + ".border", "color");
        checkBorder(style.inputBorder, in + ".border");
        style.inputBackground = R::color(R::object(input, in, "background"), in + ".background", "color");
        style.inputPadding = R::padding(input, in, "padding", f);
        const auto& text = R::object(input, in, "text");
        const std::string t = in + ".text";
        style.inputText = inputTextStyleOf(text, t, false);
        // A phone input shows its mask as the hint and so needs no placeholder.
        if (style.inputType != "tel") style.placeholder = R::text(text, t, "placeholder");
        if (style.inputType != "tel" && style.inputType != "email") {
            style.value = R::text(text, t, "value");
            auto maxLines = text.find("maxLines");
            // Clamped, not refused: 0 becomes 1 and 5000 becomes 1000. The lower bound keeps room
            // for at least one line in updateFreeTextHeight.
            if (maxLines != text.end() && maxLines->is_number_integer())
                style.maxLines = std::clamp<std::int64_t>(maxLines->get<std::int64_t>(), 1, 1000);
            auto limit = text.find("limit");
            // Taken without a clamp. A limit of 0 or below leaves shouldChangeText accepting just
            // those edits that do not lengthen the text.
            if (limit != text.end() && limit->is_number_integer()) style.limit = limit->get<std::int64_t>();
        }

        const auto& question = R::object(main, m, "question");
        const std::string q = m + ".question";
        const auto& questionText = R::object(question, q, "text");
        auto questionValue = questionText.find("value");
        // A question whose value is absent, empty or not a text means a panel without a question.
        // Its colour, font and padding are then not read, so they may be missing too, but the
        // "question" and "text" objects themselves must be present.
        if (questionValue != questionText.end() && questionValue->is_string() &&
            !questionValue->get<std::string>().empty()) {
            style.question = inputTextStyleOf(questionText, q + ".text", true);
            style.questionPadding = R::padding(question, q, "padding", f);
        }

        const auto& size = R::object(config, "", "size");
        // A percentage of the frame, independent of the factor: 80 in a frame 400 wide gives 320.
        style.width = R::number(size, "size", "width") * frame.size.width / 100;
        auto center = size.find("center");
        if (center != size.end() && center->is_object()) {
            // Percentages again, measured from the frame's origin: x 50 and y 25 in a 400 by 800
            // frame give the point (200, 200). Without a center object the point stays (0, 0),
            // which setupView takes as "not given".
            style.center = platform::Point{R::number(*center, "size.center", "x") * frame.size.width / 100,
                                           R::number(*center, "size.center", "y") * frame.size.height / 100};
        }
        return style;
    }
};

// ---- construction ----------------------------------------------------------------------------------

Result<std::shared_ptr<StoryInput>, StoryInputConfigError> StoryInput::create(const platform::Rect& frame,
                                                                             const nlohmann::json& config) {
    using Made = Result<std::shared_ptr<StoryInput>, StoryInputConfigError>;
    Style style;
    try {
        // Tested before read, which looks up keys and needs an object to do so. The empty path
        // stands for the configuration as a whole.
        if (!config.is_object()) throw StoryInputConfigError{"", "must be an object"};
        style = Style::read(config, frame);
    } catch (const StoryInputConfigError& error) {
        return Made::failure(error);
    }
    // Construction and setup are two steps because setupView calls weakSelf and shared_from_this,
    // which work only once a shared_ptr owns the object. Moving the setup into the constructor
    // would break them.
    auto input = std::make_shared<StoryInput>(Token{}, frame);
    input->setupView(style);
    return Made::success(std::move(input));
}

StoryInput::StoryInput(Token, const platform::Rect& frame) : platform::View(frame) {}

StoryInput::~StoryInput() {
    // The notification centre outlives this view, so its blocks would stay registered after the
    // view is gone.
    for (auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// Callbacks are stored by views and observers that this object owns or registers with. A shared
// pointer captured there would form a cycle, or keep the input alive after its removal; each
// callback locks the weak one and does nothing if that fails.
std::weak_ptr<StoryInput> StoryInput::weakSelf() {
    return std::static_pointer_cast<StoryInput>(shared_from_this());
}

// Runs once, from create, with a style that has been checked. The members are copied first because
// buildInputBox and the handlers read them and not the style, which is gone after create returns.
void StoryInput::setupView(const Style& style) {
    settings_ = style.configV2;
    factor_ = style.factor;
    width_ = style.width;
    viewCenter_ = style.center;
    inputType_ = style.inputType;
    textMaxLines_ = style.maxLines;
    textMaxChars_ = style.limit;
    placeholder_ = style.placeholder;
    setBackgroundColor(Color::clear());
    auto weak = weakSelf();
    const double f = factor_;

    // Backdrop.
    blureView_ = std::make_shared<platform::VisualEffectView>(platform::BlurEffectStyle::light);
    blureView_->setAlpha(0);
    addSubview(blureView_);
    pinInputView(blureView_, shared_from_this(), 0, 0, 0, 0);
    // The recogniser sits on the backdrop and the panel is its sibling, not its child, so a tap
    // inside the panel does not close the input.
    blureView_->addGestureRecognizer(std::make_shared<platform::TapGestureRecognizer>([weak](platform::GestureRecognizer&) {
        if (auto input = weak.lock()) input->handleSingleTap();
    }));
    platform::View::animate(kInputAnimation, [weak] {
        if (auto input = weak.lock()) input->blureView_->setAlpha(1);
    });

    // Panel.
    panel_ = platform::View::create();
    panel_->setTranslatesAutoresizingMaskIntoConstraints(false);
    panel_->setBackgroundColor(style.mainBackground);
    const std::string border = "configV2.main.border";
    const double radius = static_cast<float>(InputConfigReader::optionalNumber(style.mainBorder, border, "radius", 0)) * f;
    panel_->layer()->setCornerRadius(radius);
    panel_->layer()->setBorderWidth(
        static_cast<float>(InputConfigReader::optionalNumber(style.mainBorder, border, "width", 0)));
    panel_->layer()->setBorderColor(InputConfigReader::color(style.mainBorder, "", "color"));
    // The shadow is drawn outside the panel's bounds and would be cut off by masking. Clipping is
    // left to container_, which fills the panel with the same corner radius.
    panel_->layer()->setMasksToBounds(false);
    panel_->layer()->setShadowRadius(7);
    panel_->layer()->setShadowOpacity(0.2);
    addSubview(panel_);
    const auto b = bounds();
    const double centreX = b.size.width / 2;
    const double centreY = b.size.height / 2;
    // Turns the configured point into an offset from the overlay's centre, with the panel raised
    // by another 20. In a 400 by 800 overlay the point (200, 300) gives an offset of 0 and -120.
    // With the point at (0, 0) both offsets keep their initial values.
    if (viewCenter_.x != 0 || viewCenter_.y != 0) {
        restingX_ = viewCenter_.x - centreX;
        restingY_ = viewCenter_.y - centreY - 20;
    }
    // Both constraints are kept because the keyboard handlers move the panel by changing their
    // constants. No height is set: it follows from the content and the send button's position.
    containerXPosition_ = panel_->centerXAnchor().constraintEqualTo(centerXAnchor(), restingX_);
    containerYPosition_ = panel_->centerYAnchor().constraintEqualTo(centerYAnchor(), restingY_);
    LayoutConstraint::activate(
        {panel_->widthAnchor().constraintEqualToConstant(width_), containerXPosition_, containerYPosition_});

    container_ = platform::View::create();
    container_->setBackgroundColor(style.mainBackground);
    container_->setClipsToBounds(true);
    container_->layer()->setCornerRadius(radius);
    panel_->addSubview(container_);
    pinInputView(container_, panel_, 0, 0, 0, 0);

    // Send button, behind the content until the value is acceptable.
    doneButton_ = std::make_shared<platform::Button>();
    doneButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    doneButton_->setBackgroundColor(style.buttonBackground);
    const auto& bp = style.buttonPadding;
    doneButton_->setContentEdgeInsets(platform::EdgeInsets{bp.top, bp.left, bp.bottom, bp.right});
    doneButton_->setAttributedTitle(inputCentredText(style.buttonText, f), platform::ControlState::normal);
    doneButton_->addTarget(
        this,
        [weak](platform::Control&) {
            if (auto input = weak.lock()) input->doneTouch();
        },
        platform::ControlEvent::touchUpInside);
    container_->addSubview(doneButton_);

    auto content = platform::View::create();
    content->setTranslatesAutoresizingMaskIntoConstraints(false);
    content->setBackgroundColor(style.mainBackground);
    // Added after the button and therefore drawn over it, which is what hides the button while
    // both share the same bottom edge.
    container_->addSubview(content);
    // The button is fixed to the container's bottom and the content to its top, so this constant
    // is how far the button sticks out below the content. At 0 the container is as high as the
    // content; at 44, with a content height of 120, it grows to 164 and the button shows.
    buttonPosition_ = doneButton_->bottomAnchor().constraintEqualTo(content->bottomAnchor(), 0);
    LayoutConstraint::activate({
        doneButton_->leadingAnchor().constraintEqualTo(container_->leadingAnchor()),
        doneButton_->trailingAnchor().constraintEqualTo(container_->trailingAnchor()),
        doneButton_->bottomAnchor().constraintEqualTo(container_->bottomAnchor()),
        content->leadingAnchor().constraintEqualTo(container_->leadingAnchor()),
        content->trailingAnchor().constraintEqualTo(container_->trailingAnchor()),
        content->topAnchor().constraintEqualTo(container_->topAnchor()),
        buttonPosition_,
    });

    // Input and question.
    inputFont_ = inputScaledFont(style.inputText.family, style.inputText.size, f);
    auto box = platform::View::create();
    styleInputBox(*box, style.inputBorder, "configV2.main.input.border", style.inputBackground, f);
    content->addSubview(box);
    // The box is already inside content at this point, as the constraints made in buildInputBox
    // need.
    buildInputBox(style, box);
    const auto& p = style.mainPadding;
    if (style.question) {
        auto questionBox = platform::View::create();
        questionBox->setBackgroundColor(Color::clear());
        content->addSubview(questionBox);
        questionLabel_ = std::make_shared<platform::Label>();
        // 0 means no limit on lines, so a long question makes the panel higher instead of being
        // cut.
        questionLabel_->setNumberOfLines(0);
        questionLabel_->setAttributedText(inputCentredText(*style.question, f));
        questionBox->addSubview(questionLabel_);
        const auto& qp = style.questionPadding;
        pinInputView(questionLabel_, questionBox, qp.top, qp.left, qp.top, qp.left);
        questionBox->setTranslatesAutoresizingMaskIntoConstraints(false);
        box->setTranslatesAutoresizingMaskIntoConstraints(false);
        // The question takes the panel's top padding and the box hangs directly below it, so the
        // gap between them is the question's own padding. This chain from top to bottom also gives
        // content its height.
        LayoutConstraint::activate({
            questionBox->topAnchor().constraintEqualTo(content->topAnchor(), p.top),
            questionBox->leadingAnchor().constraintEqualTo(content->leadingAnchor(), p.left),
            questionBox->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -p.right),
            box->topAnchor().constraintEqualTo(questionBox->bottomAnchor()),
            box->leadingAnchor().constraintEqualTo(content->leadingAnchor(), p.left),
            box->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -p.right),
            box->bottomAnchor().constraintEqualTo(content->bottomAnchor(), -p.bottom),
            box->centerXAnchor().constraintEqualTo(questionBox->centerXAnchor()),
        });
    } else {
        pinInputView(box, content, p.top, p.left, p.bottom, p.right);
    }
    // The layout pass comes first so that the text view has its width: its content height depends
    // on where the lines wrap.
    layoutIfNeeded();
    if (inputTextView_) updateFreeTextHeight();

    // create has not returned yet, so the view is not in a window and could not take the focus.
    // The delay gives the caller time to add it. Just one of the three kinds of field exists; for
    // a phone the country code comes first.
    platform::MainQueue::shared().asyncAfter(0.1, [weak] {
        auto input = weak.lock();
        if (!input) return;
        if (input->phoneCodeField_) input->phoneCodeField_->becomeFirstResponder();
        else if (input->emailField_) input->emailField_->becomeFirstResponder();
        else if (input->inputTextView_) input->inputTextView_->becomeFirstResponder();
    });

    auto& center = platform::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(platform::Application::keyboardWillShowNotification,
                                            [weak](const platform::Notification& n) {
                                                if (auto input = weak.lock()) input->keyboardWillAppear(n);
                                            }));
    observers_.push_back(center.addObserver(platform::Application::keyboardWillHideNotification,
                                            [weak](const platform::Notification& n) {
                                                if (auto input = weak.lock()) input->keyboardWillHide(n);
                                            }));
}

// Fills box for one input type and sets only that type's members. The others stay null, which
// setupView and close rely on when they pick a field. Any type other than "tel" and "email" is
// treated as free text.
void StoryInput::buildInputBox(const Style& style, const std::shared_ptr<platform::View>& box) {
    auto weak = weakSelf();
    const auto& pad = style.inputPadding;
    const Color textColor = style.inputText.color;
    auto self = std::static_pointer_cast<StoryInput>(shared_from_this());

    if (inputType_ == "tel") {
        // Phone numbers read from left to right in every language, so the code must stay left of
        // the number in a right-to-left interface as well.
        box->setSemanticContentAttribute(platform::SemanticContentAttribute::forceLeftToRight);
        auto makeField = [&](int slots) {
            auto field = std::make_shared<CSPhoneFormattedTextField>();
            field->setTranslatesAutoresizingMaskIntoConstraints(false);
            field->setBackgroundColor(Color::clear());
            field->setTextAlignment(platform::TextAlignment::left);
            field->setSemanticContentAttribute(platform::SemanticContentAttribute::forceLeftToRight);
            field->setFont(*inputFont_);
            field->setTextColor(textColor);
            field->setTintColor(textColor);
            field->config()->setDefaultConfiguration(PhoneFormat(repeatedSlots(slots), "*"));
            box->addSubview(field);
            return field;
        };
        phoneCodeField_ = makeField(4);
        phoneCodeField_->setPrefix("+");
        phoneCodeField_->setText("+");
        phoneCodeField_->setTextDidChangeBlock([weak](platform::TextField*) {
            if (auto input = weak.lock()) input->phoneCodeDidChange();
        });
        auto separator = platform::View::create();
        separator->setTranslatesAutoresizingMaskIntoConstraints(false);
        separator->setBackgroundColor(Color::gray());
        box->addSubview(separator);
        // Shows the part of the mask that is still to be typed. It is added before the number
        // field and pinned to the same edges, so it lies exactly beneath the digits; same font and
        // left alignment keep the two in step.
        phoneInputLabel_ = std::make_shared<platform::Label>();
        phoneInputLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
        phoneInputLabel_->setBackgroundColor(Color::clear());
        phoneInputLabel_->setTextAlignment(platform::TextAlignment::left);
        phoneInputLabel_->setSemanticContentAttribute(platform::SemanticContentAttribute::forceLeftToRight);
        phoneInputLabel_->setFont(*inputFont_);
        phoneInputLabel_->setTextColor(textColor);
        box->addSubview(phoneInputLabel_);
        // A wide starting format; phoneCodeDidChange replaces it as soon as the code is edited.
        phoneNumberField_ = makeField(30);
        phoneNumberField_->setTextDidChangeBlock([weak](platform::TextField*) {
            if (auto input = weak.lock()) input->phoneNumberDidChange();
        });
        LayoutConstraint::activate({
            phoneCodeField_->leadingAnchor().constraintEqualTo(box->leadingAnchor(), pad.left),
            phoneCodeField_->widthAnchor().constraintEqualToConstant(50),
            phoneCodeField_->topAnchor().constraintEqualTo(box->topAnchor(), pad.top),
            phoneCodeField_->bottomAnchor().constraintEqualTo(box->bottomAnchor(), -pad.top),
            separator->leadingAnchor().constraintEqualTo(phoneCodeField_->trailingAnchor(), pad.right),
            separator->widthAnchor().constraintEqualToConstant(1),
            separator->topAnchor().constraintEqualTo(box->topAnchor(), 4),
            separator->bottomAnchor().constraintEqualTo(box->bottomAnchor(), -4),
            phoneNumberField_->leadingAnchor().constraintEqualTo(separator->trailingAnchor(), pad.left),
            phoneNumberField_->trailingAnchor().constraintEqualTo(box->trailingAnchor(), -pad.right),
            phoneNumberField_->topAnchor().constraintEqualTo(box->topAnchor(), pad.top),
            phoneNumberField_->bottomAnchor().constraintEqualTo(box->bottomAnchor(), -pad.top),
            phoneInputLabel_->leadingAnchor().constraintEqualTo(phoneNumberField_->leadingAnchor()),
            phoneInputLabel_->trailingAnchor().constraintEqualTo(phoneNumberField_->trailingAnchor()),
            phoneInputLabel_->topAnchor().constraintEqualTo(phoneNumberField_->topAnchor()),
            phoneInputLabel_->bottomAnchor().constraintEqualTo(phoneNumberField_->bottomAnchor()),
        });
        return;
    }

    if (inputType_ == "email") {
        emailField_ = std::make_shared<platform::TextField>();
        emailField_->setBackgroundColor(Color::clear());
        emailField_->setDelegate(self);
        emailField_->textContentType = "emailAddress";
        emailField_->keyboardType = platform::KeyboardType::emailAddress;
        emailField_->setTextAlignment(platform::TextAlignment::center);
        emailField_->setFont(*inputFont_);
        emailField_->setTextColor(textColor);
        emailField_->setTintColor(textColor);
        // The placeholder is put in as real text, not as a hint of the control. That is why the
        // mail handlers compare the text with placeholder_ before treating it as input.
        emailField_->setText(placeholder_.value_or(""));
        // Wraps a member function as a control callback. Both lambdas copy the weak pointer, so
        // the callback can outlive this function's locals.
        auto target = [weak](void (StoryInput::*handler)()) {
            return [weak, handler](platform::Control&) {
                if (auto input = weak.lock()) ((*input).*handler)();
            };
        };
        emailField_->addTarget(this, target(&StoryInput::beginMailEdit), platform::ControlEvent::editingDidBegin);
        emailField_->addTarget(this, target(&StoryInput::mailEdit), platform::ControlEvent::editingChanged);
        emailField_->addTarget(this, target(&StoryInput::endMailEdit), platform::ControlEvent::editingDidEnd);
        box->addSubview(emailField_);
        pinInputView(emailField_, box, pad.top, pad.left, pad.top, pad.left);
        return;
    }

    inputTextView_ = std::make_shared<platform::TextView>();
    inputTextView_->setBackgroundColor(Color::clear());
    inputTextView_->setDelegate(self);
    inputTextView_->setTextAlignment(platform::TextAlignment::center);
    // Scrolling keeps the remaining text reachable once updateFreeTextHeight stops the box from
    // growing.
    inputTextView_->setScrollEnabled(true);
    inputTextView_->setLineFragmentPadding(0);
    // The padding is put inside the text view and not around it, so it is part of the content
    // height that updateFreeTextHeight measures.
    inputTextView_->setTextContainerInset(platform::EdgeInsets{pad.top, pad.left, pad.bottom, pad.right});
    inputTextView_->setFont(*inputFont_);
    inputTextView_->setTextColor(textColor);
    inputTextView_->setTintColor(textColor);
    inputTextView_->setText(style.value.empty() ? placeholder_.value_or("") : style.value);
    box->addSubview(inputTextView_);
    pinInputView(inputTextView_, box, 0, 0, 0, 0);
    // updateFreeTextHeight does nothing until the line height and the constraint are set. The box
    // starts at one line: with paddings of 10 and 10 and a line height of 20 that is 40, corrected
    // by setupView after the first layout.
    lineHeight_ = inputFont_->lineHeight();
    verticalPadding_ = pad.top + pad.bottom;
    textHeightConstraint_ = box->heightAnchor().constraintEqualToConstant(pad.top + lineHeight_ + pad.bottom);
    textHeightConstraint_->setActive(true);
}

// ---- presence --------------------------------------------------------------------------------------

void StoryInput::didMoveToSuperview() {
    platform::View::didMoveToSuperview();
    // Called both when the view is added and when it is removed, so the delegate gets true and
    // later false. On closing, false follows the result, since close sends the result before it
    // removes the view.
    if (auto d = delegate()) d->inputShowing(superview() != nullptr);
}

// ---- send button -----------------------------------------------------------------------------------

bool StoryInput::isDoneButtonShown() const { return buttonShown_; }

// Handlers call this on each change of text; the early return keeps an unchanged state from
// starting the animation again. It needs doneButton_ and buttonPosition_, so it must not run
// before setupView has made them.
void StoryInput::showDoneButton(bool show) {
    if (buttonShown_ == show) return;
    buttonShown_ = show;
    // The frame has no height before the first layout, in which case the button's own preferred
    // height is used.
    double height = doneButton_->frame().size.height;
    if (height <= 0) height = doneButton_->intrinsicContentSize().height;
    // Changing the constant moves nothing yet; the layout pass inside the animation block is what
    // makes the panel glide to its new height.
    buttonPosition_->setConstant(show ? height : 0);
    auto weak = weakSelf();
    platform::View::animate(kInputAnimation, [weak] {
        if (auto input = weak.lock()) input->layoutIfNeeded();
    });
}

// ---- free text -------------------------------------------------------------------------------------

void StoryInput::textViewDidBeginEditing(platform::TextView& view) {
    // The placeholder is ordinary text in the view, so it has to be taken out before the user
    // types. A text the user typed that equals it is cleared in the same way.
    if (placeholder_ && view.text() == *placeholder_) view.setText("");
}

void StoryInput::textViewDidEndEditing(platform::TextView& view) {
    if (view.text().empty()) view.setText(placeholder_.value_or(""));
}

bool StoryInput::shouldChangeText(platform::TextView& view, platform::TextRange range, const std::string& replacement) {
    const std::string& text = view.text();
    // The range is given in the platform's text positions, while the string is cut by bytes. A
    // position that has no byte offset, or an end before the start, refuses the edit.
    const auto start = platform::utf8Offset(text, range.location);
    const auto end = platform::utf8Offset(text, range.end());
    if (!start || !end || *end < *start) return false;
    if (textMaxChars_ >= 0) {
        // With a limit of 4 and a text of three two-byte letters, adding "a" makes 7 bytes, which
        // fails the quick test, but 4 characters, which passes the exact one. Counting stops at
        // limit + 1, so a huge paste costs no more than needed to see that it is too long.
        const auto limit = static_cast<std::size_t>(textMaxChars_);
        // Every character takes at least one byte: a result no longer in bytes than the limit
        // passes uncounted.
        if (text.size() - (*end - *start) + replacement.size() <= limit) return true;
        // Otherwise the result is counted only as far as one past the limit.
        std::string result;
        result.reserve(text.size() - (*end - *start) + replacement.size());
        result.append(text, 0, *start).append(replacement).append(text, *end, std::string::npos);
        if (utf8::characterCount(result, limit + 1) <= limit) return true;
    }
    // Past the limit only an edit that does not lengthen the text goes through: one whose
    // replacement has no more characters than the range it replaces.
    if (replacement.empty()) return true;
    // Matters when the text is already over the limit, for instance through a long preset value:
    // replacing three characters by two still works, replacing two by three does not.
    const std::size_t replaced = utf8::characterCount(std::string_view(text).substr(*start, *end - *start));
    return utf8::characterCount(replacement, replaced + 1) <= replaced;
}

void StoryInput::textViewDidChange(platform::TextView& view) {
    const auto& text = view.text();
    // The placeholder counts as no input, so the send button stays away while it is the text
    // shown.
    showDoneButton(!(text.empty() || (placeholder_ && text == *placeholder_)));
    updateFreeTextHeight();
}

// Lets the box grow with its text up to a cap, then holds it there while the text scrolls. Called
// after each edit and once from setupView.
void StoryInput::updateFreeTextHeight() {
    if (!inputTextView_ || !textHeightConstraint_ || !(lineHeight_ > 0)) return;
    const double contentHeight = inputTextView_->contentSize().height;
    // Counted as a floating-point number: with a tiny line height (a page may ask for any font
    // size above 0) the count is far past any integer, and then simply past the cap.
    const double lines = std::floor(contentHeight / lineHeight_);
    // The height being divided includes the padding, hence one more than the configured lines.
    // With 3 lines, a line height of 20 and 20 of padding in all, three lines of text are 80 high
    // and count as 4, which is the cap; a fourth makes 100, counts as 5 and is held at 80.
    const auto cap = static_cast<double>(textMaxLines_ + 1);
    if (lines <= cap) {
        // Remembers the real height at the cap, which is more exact than one worked out from the
        // font's line height.
        if (lines == cap) textHeightForLines_ = contentHeight;
        textHeightConstraint_->setConstant(contentHeight);
        return;
    }
    // Past the cap before any height was recorded there (a long paste): the cap's own height.
    double capped = textHeightForLines_ > 0 ? textHeightForLines_
                                            : verticalPadding_ + static_cast<double>(textMaxLines_) * lineHeight_;
    textHeightConstraint_->setConstant(capped);
}

// ---- e-mail ----------------------------------------------------------------------------------------

void StoryInput::beginMailEdit() {
    if (placeholder_ && emailField_->text() == *placeholder_) emailField_->setText("");
}

void StoryInput::mailEdit() {
    // An address must pass isValidEmail before it can be sent. The placeholder is ruled out first,
    // because it may itself look like a valid address.
    const auto& text = emailField_->text();
    if (text.empty() || (placeholder_ && text == *placeholder_)) showDoneButton(false);
    else showDoneButton(isValidEmail(text));
}

void StoryInput::endMailEdit() {
    // Brings the placeholder back as text, so that beginMailEdit can recognise and remove it next
    // time.
    if (emailField_->text().empty()) emailField_->setText(placeholder_.value_or(""));
}

bool StoryInput::shouldChangeCharacters(platform::TextField&, platform::TextRange, const std::string& replacement) {
    // Judges only the inserted text and refuses it as a whole: a paste with one emoji in it adds
    // nothing.
    return !containsEmoji(replacement);
}

// ---- phone -----------------------------------------------------------------------------------------

void StoryInput::phoneCodeDidChange() {
    // The order matters here: the new format is set, then the number is rewritten with it, and
    // only then are the hint and the button updated, since both count the characters of the
    // rewritten number.
    auto mask = phoneMaskForCode(phoneCodeField_->text());
    std::string format = mask ? std::string(*mask) : repeatedSlots(14);
    phoneNumberField_->config()->setDefaultConfiguration(PhoneFormat(format, "*"));
    // Separators belong to the old mask, so just the digits are carried over: "12-34" is reduced
    // to "1234" and then laid out by the new format.
    std::string digits;
    for (char c : phoneNumberField_->text())
        if (c >= '0' && c <= '9') digits.push_back(c);
    PhoneFormatter formatter(phoneNumberField_->config());
    phoneNumberField_->setText(formatter.formattedNumber(digits, std::nullopt));
    // Without a mask an empty text is passed, which clears the hint left by the previous code.
    updateMaskHint(mask ? std::string(*mask) : std::string());
    updatePhoneButton();
}

void StoryInput::phoneNumberDidChange() {
    // With no mask for the code the hint is left alone; phoneCodeDidChange has already emptied it
    // when that code was entered.
    if (auto mask = phoneMaskForCode(phoneCodeField_->text())) updateMaskHint(std::string(*mask));
    updatePhoneButton();
}

// Draws the whole mask but makes the part under the typed characters transparent. Those characters
// still take up room, which pushes the visible rest to the right of the number: with a mask of 8
// characters and 3 typed, 3 are clear and 5 are shown.
void StoryInput::updateMaskHint(const std::string& mask) {
    auto maskCharacters = utf8::characters(mask);
    auto typed = utf8::characters(phoneNumberField_->text()).size();
    platform::TextRun hidden;
    platform::TextRun rest;
    // Both runs must use the number field's font, or the clear part would not be as wide as the
    // mask it stands for.
    const platform::Font font = inputFont_.value_or(phoneInputLabel_->font());
    hidden.font = font;
    rest.font = font;
    hidden.foregroundColor = Color::clear();
    rest.foregroundColor = phoneNumberField_->textColor().value_or(Color::black());
    // Counted in characters, since a slot has three bytes and a digit one. An empty mask leaves
    // both runs empty and so empties the label.
    if (maskCharacters.size() >= typed) {
        for (std::size_t i = 0; i < maskCharacters.size(); ++i) (i < typed ? hidden : rest).text += maskCharacters[i];
    } else {
        rest.text = mask;
    }
    std::vector<platform::TextRun> runs;
    if (!hidden.text.empty()) runs.push_back(hidden);
    if (!rest.text.empty()) runs.push_back(rest);
    phoneInputLabel_->setAttributedText(platform::AttributedString(runs));
}

void StoryInput::updatePhoneButton() {
    const auto& number = phoneNumberField_->text();
    auto length = utf8::characters(number).size();
    auto mask = phoneMaskForCode(phoneCodeField_->text());
    if (!mask) {
        // With no mask to compare against, five characters are enough; separators count too.
        showDoneButton(length >= 5);
        return;
    }
    if (number.empty()) showDoneButton(false);
    else showDoneButton(length == utf8::characters(*mask).size());
}

// ---- keyboard --------------------------------------------------------------------------------------

void StoryInput::keyboardWillAppear(const platform::Notification&) {
    // The configured position is dropped while typing: the panel is centred sideways and lifted by
    // a fixed amount. The resting offsets stay untouched, so keyboardWillHide can go back to them.
    containerXPosition_->setConstant(0);
    containerYPosition_->setConstant(kKeyboardLift);
    auto weak = weakSelf();
    platform::View::animate(kInputAnimation, [weak] {
        if (auto input = weak.lock()) input->layoutIfNeeded();
    });
}

void StoryInput::keyboardWillHide(const platform::Notification&) {
    containerXPosition_->setConstant(restingX_);
    containerYPosition_->setConstant(restingY_);
    auto weak = weakSelf();
    platform::View::animate(kInputAnimation, [weak] {
        if (auto input = weak.lock()) input->layoutIfNeeded();
    });
}

// ---- closing ---------------------------------------------------------------------------------------

void StoryInput::handleSingleTap() { close(false); }

void StoryInput::doneTouch() { close(true); }

void StoryInput::close(bool send) {
    // A second tap, or a tap on the button while the closing animation runs, would otherwise
    // report twice. The flag is not reset, so a closed input cannot be used again.
    if (closing_) return;
    closing_ = true;
    // Ends the edit first, so that the keyboard goes away together with the panel and the
    // end-of-edit handlers have run before the text is read below.
    endEditing(true);
    // Slides the button back behind the content; the layout pass in the animation block below
    // carries it out.
    buttonPosition_->setConstant(0);
    auto weak = weakSelf();
    platform::View::animate(
        kInputCloseAnimation,
        [weak] {
            if (auto input = weak.lock()) {
                input->layoutIfNeeded();
                input->blureView_->setAlpha(0);
            }
        },
        [weak, send](bool) {
            // The strong pointer keeps the input alive to the end of this block, even if its
            // superview held the last other reference and lets go of it in removeFromSuperview.
            auto input = weak.lock();
            if (!input) return;
            auto d = input->delegate();
            const std::string id = input->serverID.value_or("");
            if (d) {
                if (send) {
                    std::string value;
                    // The field is chosen by type because the others are null. A phone number is
                    // sent as shown, code and number joined by a space and separators kept: "+1"
                    // and "555 0100" give "+1 555 0100".
                    if (input->inputType_ == "tel")
                        value = input->phoneCodeField_->text() + " " + input->phoneNumberField_->text();
                    else if (input->inputType_ == "email")
                        value = input->emailField_->text();
                    else
                        value = input->inputTextView_->text();
                    d->sendInputResult(value, id);
                } else {
                    d->sendEmptyInputResult(id);
                }
            }
            // Comes last so that the delegate has the result before didMoveToSuperview tells it
            // that the input is gone. It happens without a delegate too.
            input->removeFromSuperview();
        });
}

} // namespace kestrevane
