#include "KestrevaneSDK/platform/foundation/JSONReader.h"

#include <utility>
#include <vector>

namespace kestrevane::platform {

namespace {

// Builds the value from the parser's events, one container per open level, and stops the
// parser at the first container past the limit. The parser itself keeps its own state on the
// heap, so nothing here or there recurses.
template <class Value>
class BoundedBuilder {
public:
    using number_integer_t = typename Value::number_integer_t;
    using number_unsigned_t = typename Value::number_unsigned_t;
    using number_float_t = typename Value::number_float_t;
    using string_t = typename Value::string_t;
    using binary_t = typename Value::binary_t;

    BoundedBuilder(Value& root, std::size_t limit) : root_(root), limit_(limit) {}

    bool null() { return put(Value(nullptr)); }
    bool boolean(bool value) { return put(Value(value)); }
    bool number_integer(number_integer_t value) { return put(Value(value)); }
    bool number_unsigned(number_unsigned_t value) { return put(Value(value)); }
    bool number_float(number_float_t value, const string_t&) { return put(Value(value)); }
    bool string(string_t& value) { return put(Value(std::move(value))); }
    bool binary(binary_t& value) { return put(Value::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(Value::value_t::object); }
    bool key(string_t& name) {
        member_ = &(*open_.back())[name];
        return true;
    }
    bool end_object() {
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return open(Value::value_t::array); }
    bool end_array() {
        open_.pop_back();
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const typename Value::exception& error) {
        error_ = JSONReadError{JSONReadError::Kind::malformed, position, error.what()};
        return false;
    }

    const JSONReadError& error() const { return error_; }

private:
    bool open(typename Value::value_t kind) {
        if (open_.size() >= limit_) {
            error_ = JSONReadError{JSONReadError::Kind::tooDeep, 0,
                                   "Arrays and objects are nested deeper than " + std::to_string(limit_) + " levels"};
            return false;
        }
        open_.push_back(place(Value(kind)));
        return true;
    }
    bool put(Value&& value) {
        place(std::move(value));
        return true;
    }
    // Where a value goes: the root, the end of the open array, or the member just named. A
    // pointer kept in `open_` stays valid: its parent takes no other element while it is open.
    Value* place(Value&& value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Value& parent = *open_.back();
        if (parent.is_array()) {
            auto& elements = parent.template get_ref<typename Value::array_t&>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        *member_ = std::move(value);
        return member_;
    }

    Value& root_;
    const std::size_t limit_;
    std::vector<Value*> open_;
    Value* member_ = nullptr;
    JSONReadError error_;
};

template <class Value>
Result<Value, JSONReadError> readBounded(std::string_view text) {
    Value root;
    BoundedBuilder<Value> builder(root, JSONReader::maximumDepth);
    const bool read = Value::sax_parse(text.data(), text.data() + text.size(), &builder,
                                       Value::input_format_t::json, true, false);
    if (!read) {
        auto error = builder.error();
        // A refusal without a reported error cannot happen; it still reads as malformed.
        if (error.message.empty()) error.message = "The text is not JSON";
        return Result<Value, JSONReadError>::failure(std::move(error));
    }
    return Result<Value, JSONReadError>::success(std::move(root));
}

} // namespace

Result<nlohmann::json, JSONReadError> JSONReader::read(std::string_view text) {
    return readBounded<nlohmann::json>(text);
}

Result<nlohmann::ordered_json, JSONReadError> JSONReader::readOrdered(std::string_view text) {
    return readBounded<nlohmann::ordered_json>(text);
}

nlohmann::json JSONReader::parse(std::string_view text) {
    auto result = read(text);
    if (result.isFailure()) return nlohmann::json(nlohmann::json::value_t::discarded);
    return std::move(result).value();
}

nlohmann::ordered_json JSONReader::parseOrdered(std::string_view text) {
    auto result = readOrdered(text);
    if (result.isFailure()) return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    return std::move(result).value();
}

bool JSONReader::nestsDeeperThan(const nlohmann::json& value, std::size_t depth) {
    // Containers still to look into, each with its own level.
    std::vector<std::pair<const nlohmann::json*, std::size_t>> pending;
    if (value.is_structured()) pending.emplace_back(&value, 1);
    while (!pending.empty()) {
        const auto [container, level] = pending.back();
        pending.pop_back();
        if (level > depth) return true;
        for (const auto& element : *container) {
            if (element.is_structured()) pending.emplace_back(&element, level + 1);
        }
    }
    return false;
}

} // namespace kestrevane::platform
