/*
 * Tests a path against a stored exact, prefix or regex pattern; a regex is compiled once, at
 * creation.
 */
#include "testing/RouteMatch.h"

#include <regex>

namespace kestrevane::testing {

struct RouteMatch::Compiled {
    std::regex expression;
};

RouteMatch RouteMatch::regex(std::string pattern) {
    RouteMatch match(std::move(pattern));
    match.kind_ = Kind::regex;
    match.compiled_ = std::make_shared<const Compiled>(Compiled{std::regex(match.pattern_)});
    return match;
}

bool RouteMatch::matches(const std::string& path) const {
    switch (kind_) {
    case Kind::exact:
        return path == pattern_;
    case Kind::prefix:
        // compare stops at the path's end, so "/ap" fails the prefix "/api"; an empty prefix
        // matches every path.
        return path.compare(0, pattern_.size(), pattern_) == 0;
    case Kind::regex:
        return std::regex_match(path, compiled_->expression);
    }
    return false;
}

} // namespace kestrevane::testing
