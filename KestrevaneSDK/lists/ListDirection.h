#pragma once
// How a story list lays out its covers: a horizontal strip of `rows` rows, or a vertical grid
// of `colums` columns (the label is spelt so on purpose). The list maps `horizontal` to a
// horizontal and `vertical` to a vertical flow-layout scroll direction; the collection
// delegate derives the default cover size from it.
#include <variant>

namespace kestrevane {

class ListDirection {
public:
    struct Horizontal {
        int rows = 1;
        bool operator==(const Horizontal&) const = default;
    };
    struct Vertical {
        int colums = 3;
        bool operator==(const Vertical&) const = default;
    };

    static ListDirection horizontal(int rows) { return ListDirection(Horizontal{rows}); }
    static ListDirection vertical(int colums) { return ListDirection(Vertical{colums}); }

    bool isHorizontal() const { return std::holds_alternative<Horizontal>(value_); }
    bool isVertical() const { return std::holds_alternative<Vertical>(value_); }
    /// The payload of the case (rows or columns).
    int count() const { return isHorizontal() ? std::get<Horizontal>(value_).rows : std::get<Vertical>(value_).colums; }
    const std::variant<Horizontal, Vertical>& value() const { return value_; }
    bool operator==(const ListDirection&) const = default;

private:
    template <class V>
    explicit ListDirection(V v) : value_(v) {}
    std::variant<Horizontal, Vertical> value_;
};

} // namespace kestrevane
