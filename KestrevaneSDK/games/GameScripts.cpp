/*
 * Builds the texts of the scripts that carry sensor readings, share results, stored data and
 * request answers into the game page. Each function assembles one call from its arguments and
 * keeps no state. Values between single quotes go through the script string escaping, but callback
 * names are inserted raw, so a caller has to pass them through isCallbackName first.
 */
#include "KestrevaneSDK/games/GameScripts.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "KestrevaneSDK/slide/SlideScriptBridge.h"
#include "KestrevaneSDK/util/StringHelpers.h"

namespace kestrevane::GameScripts {

std::string sensorNumber(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::array<char, 64> buffer{};
    // The decimal exponent of the shortest form decides between plain and exponent notation.
    auto scientific = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    std::string text(buffer.data(), scientific.ptr);
    const auto e = text.find('e');
    const int exponent = e == std::string::npos ? 0 : std::atoi(text.c_str() + e + 1);
    // 0.00001 is written "1e-05", exponent -5, and returned as it stands. 4.905 has exponent 0 and
    // goes on to plain notation. Leaving early also keeps the plain form short enough for the
    // 64-character buffer, which a value such as 1e300 would overrun.
    if (value != 0 && (exponent < -4 || exponent >= 16)) return text;
    auto fixed = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    text.assign(buffer.data(), fixed.ptr);
    // Whole numbers come out without a point, so 2 becomes "2" and then "2.0".
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string sensorActivate() { return "userAccelerationSensorCbActivate();"; }

std::string sensorRead(const AccelerometerData& data) {
    return "userAccelerationSensorCbRead('" + sensorNumber(data.x) + "','" + sensorNumber(data.y) + "','" +
           sensorNumber(data.z) + "');";
}

std::string sensorError(const AccelerometerError& error) {
    return "userAccelerationSensorCbError('" + javaScriptString(error.name()) + "','" +
           javaScriptString(error.message()) + "');";
}

std::string shareComplete(std::string_view shareID, bool completed) {
    return "share_complete('" + javaScriptString(shareID) + "', " + (completed ? "true" : "false") + ");";
}

std::string goodsWidgetComplete(std::string_view widgetID) {
    return "goodsWidgetComplete('" + javaScriptString(widgetID) + "');";
}

std::string localData(std::string_view callback, std::string_view id, std::string_view value) {
    return std::string(callback) + "('" + javaScriptString(id) + "','" + javaScriptString(value) + "');";
}

std::string apiAnswer(std::string_view callback, std::string_view answerJSON) {
    std::string script(callback);
    script += "('";
    appendJavaScriptString(script, answerJSON);
    script += "')";
    return script;
}

// The name appears twice inside double quotes without escaping, which relies on the isCallbackName
// check. The "in" test makes the script do nothing on a page that has no such editor function,
// where a direct call would raise a script error.
std::string editorCallback(std::string_view callback, std::string_view answerJSON) {
    const std::string name(callback);
    std::string script = "if (window.editorApi && \"" + name + "\" in window.editorApi) {\n    window.editorApi[\"" +
                         name + "\"]('";
    appendJavaScriptString(script, answerJSON);
    script += "');\n}";
    return script;
}

bool isCallbackName(std::string_view name) { return SlideScriptBridge::isCallbackName(name); }

} // namespace kestrevane::GameScripts
