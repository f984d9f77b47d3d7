#pragma once
// Small builders the endpoint operations share for their query parameters. Pure apart from
// reading the entry object's options; any thread.
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/network/RequestParameters.h"

namespace kestrevane {

/// The texts joined with "," and no spaces ("" for none).
std::string joinedList(const std::vector<std::string>& texts);
/// Adds "options[pos]" with the entry object's local option "pos", when it has one.
void addPositionOption(RequestParameters& parameters);
/// Adds "test" with `testKey`, when one is set.
void addTestKey(RequestParameters& parameters, const std::optional<std::string>& testKey);

} // namespace kestrevane
