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

    static ListDirection horizontal(int rows) { return ListDirection(false, rows); }
    static ListDirection vertical(int colums) { return ListDirection(true, colums); }

    bool isHorizontal() const { return !isVertical_; }
    bool isVertical() const { return isVertical_; }
    /// The payload of the case (rows or columns).
    int count() const { return count_; }
    /// The case with its payload.
    std::variant<Horizontal, Vertical> value() const;
    bool operator==(const ListDirection&) const = default;

private:
    ListDirection(bool isVertical, int count) : isVertical_(isVertical), count_(count) {}
    bool isVertical_ = false;
    int count_ = 1;
};

} // namespace kestrevane
