/*
 * Checks tags against one shared compiled expression, either singly or as a filter over a list.
 */
#include "KestrevaneSDK/core/TagRule.h"

#include "KestrevaneSDK/util/Regex.h"

namespace kestrevane {

namespace {
// Compiled on first use and never freed, so it stays usable while other statics are destroyed at
// exit.
const std::optional<Regex>& tagExpression() {
    static const auto& expression = *new std::optional<Regex>(Regex::compile(TagRule::pattern));
    return expression;
}
} // namespace

bool TagRule::isValid(const std::string& tag) {
    const auto& expression = tagExpression();
    // If the pattern did not compile, every tag counts as invalid.
    return expression && expression->matchesWhole(tag);
}

std::vector<std::string> TagRule::validTags(const std::vector<std::string>& tags) {
    std::vector<std::string> kept;
    kept.reserve(tags.size());
    for (const auto& tag : tags) {
        if (isValid(tag)) kept.push_back(tag);
    }
    return kept;
}

} // namespace kestrevane
