#pragma once
// How an in-app message is framed on screen: the presentation kind, the card's ratio,
// background and backdrop, its corners, the handle bar of a bottom sheet, the close button,
// the horizontal padding and the appearing animation.
//
// Decoding (the "appearance" object of a message):
// - every key of the appearance is optional; absent or null takes the default below, so after
//   decoding every field holds a value except `closeBar`;
// - "content_ratio" (width / height) is read as a double; a ratio that is not sound by
//   `isSoundContentRatio` (0 or below, or out of its range) means "not given" and becomes 1.33,
//   as an absent one does;
// - "backdrop" needs its "alpha"; "close_button" needs all four of its keys;
// - the enumerations are JSON integers; any other number (or another JSON type) fails;
// - a failure fails the appearance and every record that holds it (DecodingError).
// Encoding writes the keys of the fields that hold a value, enumerations as their raw values.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/models/ContentRatio.h"
#include "KestrevaneSDK/models/JSONTypes.h"
#include "KestrevaneSDK/models/KSVBackground.h"

namespace kestrevane {

/// How the reader presents the card: 1 bottom sheet, 2 pop-up, 3 full screen.
enum class IAMPresentType { bottomSheet = 1, popUp = 2, fullScreen = 3 };
/// The appearing animation of a pop-up or full-screen card: 0 none, 1 modal, 2 zoom.
enum class IAMAnimationType { none = 0, modal = 1, zoom = 2 };
/// Where the close button sits: 0 nowhere, 1 leading, 2 trailing.
enum class IAMClosePosition { none = 0, leading = 1, trailing = 2 };

std::int64_t rawValue(IAMPresentType value);
std::int64_t rawValue(IAMAnimationType value);
std::int64_t rawValue(IAMClosePosition value);
std::optional<IAMPresentType> fromRawIAMPresentType(std::int64_t raw);
std::optional<IAMAnimationType> fromRawIAMAnimationType(std::int64_t raw);
std::optional<IAMClosePosition> fromRawIAMClosePosition(std::int64_t raw);

/// The handle bar drawn at the top of a bottom sheet ("close_button"). `marging` is its
/// distance from the card's top ("top_margin"); the colour is a hex text.
struct IAMCloseBar {
    double marging = 0;
    double width = 0;
    double height = 0;
    std::string color;

    static IAMCloseBar decode(const JSON& value);
    OrderedJSON encode() const;
    bool operator==(const IAMCloseBar&) const = default;
};

/// The dimming layer behind the card ("backdrop").
struct IAMBackdrop {
    double alpha = 0;

    static IAMBackdrop decode(const JSON& value);
    OrderedJSON encode() const;
    bool operator==(const IAMBackdrop&) const = default;
};

/// Shared by reference: the message, the reader and its presentations hold the same object.
class IAMAppearance {
public:
    static constexpr double defaultRatio = 1.33;
    static constexpr double defaultCornerRadius = 16;
    static constexpr double defaultBackdropAlpha = 0.3;

    std::optional<double> ratio;                    // "content_ratio"
    std::optional<KSVBackground> background;        // "background"
    IAMBackdrop backdrop{defaultBackdropAlpha};     // "backdrop"
    std::optional<double> cornerRadius;             // "corner_radius"
    std::optional<IAMCloseBar> closeBar;            // "close_button"
    std::optional<IAMClosePosition> closePosition;  // "close_button_position"
    std::optional<double> padding;                  // "horizontal_padding"
    std::optional<IAMAnimationType> animation;      // "animation_type"

    /// Throws DecodingError (see above).
    static std::shared_ptr<IAMAppearance> decode(const JSON& value);
    OrderedJSON encode() const;
};

} // namespace kestrevane
