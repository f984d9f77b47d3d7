#pragma once
// Which request paths a backend route answers: an exact path (a plain string converts to
// one), a prefix, or a regular expression matching the whole path. Paths are compared as
// sent, percent-encoded, without the query.
#include <memory>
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
    /// ECMAScript syntax; must match the whole path. Throws `std::regex_error` for a pattern
    /// that is not one.
    static RouteMatch regex(std::string pattern);

    bool matches(const std::string& path) const;

    Kind kind() const { return kind_; }
    const std::string& pattern() const { return pattern_; }

private:
    // The compiled expression, shared by copies.
    struct Compiled;

    Kind kind_;
    std::string pattern_;
    std::shared_ptr<const Compiled> compiled_;
};

} // namespace kestrevane::testing
