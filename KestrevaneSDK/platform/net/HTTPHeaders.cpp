/*
 * Keeps header fields in one vector searched from the front, with names compared by namesEqual.
 * Lookups and changes go through find, and setValue and addValue append a field only when find
 * meets no match, which keeps each name single. Equality relies on that: with equal sizes, finding
 * each field of one side in the other proves both hold the same set.
 */
#include "KestrevaneSDK/platform/net/HTTPHeaders.h"

#include <algorithm>

namespace kestrevane::platform {

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
} // namespace

bool HTTPHeaders::namesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

HTTPHeaders::HTTPHeaders(std::initializer_list<Field> fields) {
    // A Field is (name, value) but setValue takes the value first. {"A","1"},{"a","2"} leaves one
    // field, "A" with "2".
    for (const auto& field : fields) setValue(field.second, field.first);
}

std::vector<HTTPHeaders::Field>::iterator HTTPHeaders::find(std::string_view name) {
    return std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return namesEqual(f.first, name); });
}

std::vector<HTTPHeaders::Field>::const_iterator HTTPHeaders::find(std::string_view name) const {
    return std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return namesEqual(f.first, name); });
}

std::optional<std::string> HTTPHeaders::value(std::string_view name) const {
    const auto it = find(name);
    if (it == fields_.end()) return std::nullopt;
    return it->second;
}

void HTTPHeaders::setValue(std::optional<std::string> value, std::string_view name) {
    const auto it = find(name);
    if (!value) {
        // Removing an absent name changes nothing.
        if (it != fields_.end()) fields_.erase(it);
        return;
    }
    if (it != fields_.end()) {
        it->second = std::move(*value);
    } else {
        fields_.emplace_back(std::string(name), std::move(*value));
    }
}

void HTTPHeaders::addValue(std::string value, std::string_view name) {
    const auto it = find(name);
    if (it == fields_.end()) {
        fields_.emplace_back(std::string(name), std::move(value));
    } else {
        it->second += ", " + value;
    }
}

void HTTPHeaders::remove(std::string_view name) { setValue(std::nullopt, name); }

bool operator==(const HTTPHeaders& a, const HTTPHeaders& b) {
    if (a.size() != b.size()) return false;
    for (const auto& field : a.fields_) {
        const auto other = b.value(field.first);
        // Names match in any case here, but values must match exactly.
        if (!other || *other != field.second) return false;
    }
    return true;
}

} // namespace kestrevane::platform
