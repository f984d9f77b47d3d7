#pragma once
// The script texts the game reader evaluates in its game page. Every value placed between
// quotes is escaped as a script string literal (`javaScriptString`); names the page asks to be
// called back are taken only when `isCallbackName` holds, so they are inserted as they are.
// Pure functions; any thread.
#include <string>
#include <string_view>

#include "KestrevaneSDK/games/AccelerometerManager.h"

namespace kestrevane::GameScripts {

/// A number as the sensor readings give it: the shortest decimal text that reads back as the
/// same double, with at least one digit after the point ("0.0", "-9.81", "4.905") and the
/// exponent form below 1e-4 and from 1e16 on ("1e-05", "1e+16"); "nan", "inf", "-inf".
std::string sensorNumber(double value);
/// "userAccelerationSensorCbActivate();"
std::string sensorActivate();
/// "userAccelerationSensorCbRead('<x>','<y>','<z>');"
std::string sensorRead(const AccelerometerData& data);
/// "userAccelerationSensorCbError('<name>','<message>');"
std::string sensorError(const AccelerometerError& error);

/// "share_complete('<share id>', true);" or "…, false);"
std::string shareComplete(std::string_view shareID, bool completed);
/// "goodsWidgetComplete('<widget id>');"
std::string goodsWidgetComplete(std::string_view widgetID);
/// "<callback>('<id>','<value>');", the value "{}" when nothing is stored.
std::string localData(std::string_view callback, std::string_view id, std::string_view value);
/// "<callback>('<answer>')"
std::string apiAnswer(std::string_view callback, std::string_view answerJSON);
/// The upload answer for the page's editor: calls window.editorApi["<callback>"] with the
/// answer's JSON text as a string, when the page defines it.
std::string editorCallback(std::string_view callback, std::string_view answerJSON);

/// True for a dotted identifier, the rule every page bridge uses for callback names.
bool isCallbackName(std::string_view name);

} // namespace kestrevane::GameScripts
