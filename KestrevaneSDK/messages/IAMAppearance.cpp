/*
 * Translates the framing of an in-app message between JSON and its records. Each decoder first
 * insists on an object, then reads its keys; the appearance decoder also replaces absent values
 * with defaults. Enumerations pass through the range-checked `fromRaw` functions on the way in and
 * `rawValue` on the way out, and the encoders write the same keys the decoders read.
 */
#include "KestrevaneSDK/messages/IAMAppearance.h"

#include "KestrevaneSDK/messages/IAMEnumDecoding.h"

namespace kestrevane {

// The enumerators' numbers are the JSON values themselves, so renumbering one changes the format.
std::int64_t rawValue(IAMPresentType value) { return static_cast<std::int64_t>(value); }
std::int64_t rawValue(IAMAnimationType value) { return static_cast<std::int64_t>(value); }
std::int64_t rawValue(IAMClosePosition value) { return static_cast<std::int64_t>(value); }

std::optional<IAMPresentType> fromRawIAMPresentType(std::int64_t raw) {
    // A cast would accept any number, so the range is checked first: 3 gives `fullScreen`, while 0
    // and 4 give nothing. A new enumerator needs the upper bound moved as well.
    if (raw < 1 || raw > 3) return std::nullopt;
    return static_cast<IAMPresentType>(raw);
}

std::optional<IAMAnimationType> fromRawIAMAnimationType(std::int64_t raw) {
    // Unlike the presentation kind, 0 is valid here and means `none`.
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<IAMAnimationType>(raw);
}

std::optional<IAMClosePosition> fromRawIAMClosePosition(std::int64_t raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<IAMClosePosition>(raw);
}

IAMCloseBar IAMCloseBar::decode(const JSON& value) {
    requireObject(value, "close_button");
    IAMCloseBar bar;
    bar.marging = decodeRequired<double>(value, "top_margin");
    bar.width = decodeRequired<double>(value, "width");
    bar.height = decodeRequired<double>(value, "height");
    bar.color = decodeRequired<std::string>(value, "color");
    return bar;
}

OrderedJSON IAMCloseBar::encode() const {
    OrderedJSON result = OrderedJSON::object();
    result["top_margin"] = marging;
    result["width"] = width;
    result["height"] = height;
    result["color"] = color;
    return result;
}

IAMBackdrop IAMBackdrop::decode(const JSON& value) {
    requireObject(value, "backdrop");
    return IAMBackdrop{decodeRequired<double>(value, "alpha")};
}

OrderedJSON IAMBackdrop::encode() const {
    OrderedJSON result = OrderedJSON::object();
    result["alpha"] = alpha;
    return result;
}

std::shared_ptr<IAMAppearance> IAMAppearance::decode(const JSON& value) {
    requireObject(value, "appearance");
    auto appearance = std::make_shared<IAMAppearance>();
    // 0.0 stands for "not given": it fails the soundness check below, so an absent ratio and a
    // sent 0 or -2 all end as 1.33.
    const double ratio = decodeIfPresent<double>(value, "content_ratio", 0.0);
    // A card needs a sound width to height ratio; none given (or none usable) is the default.
    appearance->ratio = isSoundContentRatio(ratio) ? ratio : defaultRatio;
    appearance->background = decodeIfPresent<KSVBackground>(value, "background")
                                 .value_or(KSVBackground{1.0F, std::string("#FFFFFF"), std::nullopt});
    // The default replaces only an absent or null backdrop; an empty object `{}` still fails for
    // want of its alpha.
    appearance->backdrop = decodeIfPresent<IAMBackdrop>(value, "backdrop").value_or(IAMBackdrop{defaultBackdropAlpha});
    appearance->cornerRadius = decodeIfPresent<double>(value, "corner_radius", defaultCornerRadius);
    appearance->closeBar = decodeIfPresent<IAMCloseBar>(value, "close_button");
    // `value_or` covers absence only. A sent 3 is refused inside the enumeration decoder and fails
    // the appearance instead of turning into `none`.
    appearance->closePosition =
        decodeFieldIfPresent(value, "close_button_position", [](const JSON& raw) {
            return decodeIAMEnum<IAMClosePosition>(raw, fromRawIAMClosePosition, "IAMClosePosition");
        }).value_or(IAMClosePosition::none);
    appearance->padding = decodeIfPresent<double>(value, "horizontal_padding", 0.0);
    appearance->animation = decodeFieldIfPresent(value, "animation_type", [](const JSON& raw) {
                                return decodeIAMEnum<IAMAnimationType>(raw, fromRawIAMAnimationType, "IAMAnimationType");
                            }).value_or(IAMAnimationType::none);
    return appearance;
}

OrderedJSON IAMAppearance::encode() const {
    OrderedJSON result = OrderedJSON::object();
    // After decoding, the defaults are held values too, so a message that sent no ratio is written
    // back with 1.33.
    if (ratio) result["content_ratio"] = *ratio;
    if (background) result["background"] = background->encode();
    result["backdrop"] = backdrop.encode();
    if (cornerRadius) result["corner_radius"] = *cornerRadius;
    if (closeBar) result["close_button"] = closeBar->encode();
    // Tests whether a position is held, not which one: `none` is still written, as 0.
    if (closePosition) result["close_button_position"] = rawValue(*closePosition);
    if (padding) result["horizontal_padding"] = *padding;
    if (animation) result["animation_type"] = rawValue(*animation);
    return result;
}

} // namespace kestrevane
