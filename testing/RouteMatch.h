#pragma once
// Which request paths a backend route answers: an exact path (a plain string converts to
// one), a prefix, or a regular expression matching the whole path. Paths are compared as
// sent, percent-encoded, without the query.
#include <memory>
#include <regex>
#include <string>

namespace kestrevane::testing {

class RouteMatch {
public:
    enum class Kind { exact, prefix, regex };

    RouteMatch(std::string path) : kind_(Kind::exact), pattern_(std::move(path)) {}
    RouteMatch(const char* path) : RouteMatch(std::string(path)) {}

    static RouteMatch exact(std::string path) { return RouteMatch(std::move(path)); }
    static RouteMatch prefix(std::string prefix) {
        RouteMatch match(std::move(prefix));
        match.kind_ = Kind::prefix;
        return match;
    }
    /// ECMAScript syntax; must match the whole path.
    static RouteMatch regex(std::string pattern) {
        RouteMatch match(std::move(pattern));
        match.kind_ = Kind::regex;
        match.compiled_ = std::make_shared<std::regex>(match.pattern_);
        return match;
    }

    bool matches(const std::string& path) const {
        switch (kind_) {
        case Kind::exact:
            return path == pattern_;
        case Kind::prefix:
            return path.compare(0, pattern_.size(), pattern_) == 0;
        case Kind::regex:
            return std::regex_match(path, *compiled_);
        }
        return false;
    }

    Kind kind() const { return kind_; }
    const std::string& pattern() const { return pattern_; }

private:
    Kind kind_;
    std::string pattern_;
    std::shared_ptr<const std::regex> compiled_;
};

} // namespace kestrevane::testing
