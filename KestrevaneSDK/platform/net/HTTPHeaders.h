#pragma once
// HTTP header fields: an ordered list of (name, value) whose names compare without regard
// to letter case. Each name appears once; a name keeps the spelling and position it was
// first set with.
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrevane::platform {

class HTTPHeaders {
public:
    using Field = std::pair<std::string, std::string>;

    HTTPHeaders() = default;
    /// Fields in order; a repeated name replaces the earlier value.
    HTTPHeaders(std::initializer_list<Field> fields);

    /// The value of `name` (any letter case); nullopt when absent.
    std::optional<std::string> value(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) != fields_.end(); }
    /// Sets or replaces `name`; nullopt removes it.
    void setValue(std::optional<std::string> value, std::string_view name);
    /// Appends to an existing value with ", " between, or sets it when absent.
    void addValue(std::string value, std::string_view name);
    void remove(std::string_view name);

    const std::vector<Field>& fields() const { return fields_; }
    std::vector<Field>::const_iterator begin() const { return fields_.begin(); }
    std::vector<Field>::const_iterator end() const { return fields_.end(); }
    std::size_t size() const { return fields_.size(); }
    bool empty() const { return fields_.empty(); }

    /// True when both hold the same names (any case) with the same values, in any order.
    friend bool operator==(const HTTPHeaders& a, const HTTPHeaders& b);

    /// Case-insensitive comparison of two header names.
    static bool namesEqual(std::string_view a, std::string_view b);

private:
    std::vector<Field>::iterator find(std::string_view name);
    std::vector<Field>::const_iterator find(std::string_view name) const;

    std::vector<Field> fields_;
};

} // namespace kestrevane::platform
