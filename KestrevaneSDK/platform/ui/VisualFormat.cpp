// The visual-format reader behind LayoutConstraint::constraints (see LayoutConstraint.h).
#include <cctype>
#include <charconv>
#include <cstdlib>

#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

namespace {

// Used for a bare "-": 8 between two views, 20 next to the superview bar.
constexpr double kStandardSiblingSpacing = 8;
constexpr double kStandardSuperviewSpacing = 20;

// One parsed condition. "(>=50@750)" gives greaterThanOrEqual, constant 50 and priority 750; the
// defaults mean "equal to 0, required".
struct Predicate {
    LayoutRelation relation = LayoutRelation::equal;
    double constant = 0;
    std::shared_ptr<View> view;  // set for "(==otherView)"
    float priority = LayoutPriority::required;
};

// A single forward pass over the format with `pos_` as the cursor. It keeps references to the
// format and both maps, so they must outlive it, and read() moves the result out, so a Reader
// serves for one read.
class Reader {
public:
    Reader(const std::string& format, const LayoutConstraint::Metrics& metrics, const LayoutConstraint::Views& views)
        : format_(format), metrics_(metrics), views_(views) {}

    // Constraints are emitted as views are met. "|-20-[a(50)]-[b]" gives a.leading ==
    // superview.leading + 20, a.width == 50 and b.leading == a.trailing + 8. Any syntax or lookup
    // error throws, so no partial list is returned.
    std::vector<std::shared_ptr<LayoutConstraint>> read() {
        horizontal_ = true;
        if (format_.rfind("H:", 0) == 0) {
            pos_ = 2;
        } else if (format_.rfind("V:", 0) == 0) {
            horizontal_ = false;
            pos_ = 2;
        }
        const LayoutAttribute lead = horizontal_ ? LayoutAttribute::leading : LayoutAttribute::top;
        const LayoutAttribute trail = horizontal_ ? LayoutAttribute::trailing : LayoutAttribute::bottom;

        bool pendingSuperview = false;
        // A connection is read before the view on its far side is known, so its predicates wait
        // here until that view has been read.
        std::vector<Predicate> pendingConnection;
        if (peek() == '|') {
            ++pos_;
            pendingSuperview = true;
            pendingConnection = readConnection(true);
        }
        std::shared_ptr<View> previous;
        if (peek() != '[') fail("Expected a view");
        while (peek() == '[') {
            std::shared_ptr<View> view = readView();
            if (pendingSuperview) {
                auto parent = superviewOf(view);
                for (const Predicate& p : pendingConnection)
                    emit(view, lead, p.relation, parent, lead, p.constant, p.priority);
                pendingSuperview = false;
            } else if (previous) {
                // The later view comes first in the constraint, so "[a]-8-[b]" becomes b.leading
                // == a.trailing + 8 and a positive constant means a gap.
                for (const Predicate& p : pendingConnection)
                    emit(view, lead, p.relation, previous, trail, p.constant, p.priority);
            }
            // Must run before the next readView, which replaces `sizes_`.
            emitSizes(view);
            previous = view;
            // A format may end after a view; without a closing bar its trailing edge gets no
            // constraint.
            if (atEnd()) return std::move(result_);
            if (peek() == '[') {  // adjacent views
                // The default predicate makes the two edges touch: equal, constant 0, required.
                pendingConnection = {Predicate{}};
                continue;
            }
            // A connection, then either another view or the closing superview bar.
            pendingConnection = readConnection(connectionEndsAtBar());
            if (peek() == '|') {
                ++pos_;
                // The superview comes first here, so "[a]-20-|" becomes superview.trailing ==
                // a.trailing + 20 and the constant stays positive for an inward gap.
                auto parent = superviewOf(view);
                for (const Predicate& p : pendingConnection)
                    emit(parent, trail, p.relation, view, trail, p.constant, p.priority);
                if (!atEnd()) fail("Unexpected text after the superview bar");
                return std::move(result_);
            }
            if (peek() != '[') fail("Expected a view");
        }
        fail("Expected a view");
    }

private:
    [[noreturn]] void fail(const std::string& why) const {
        // The caret sits under `pos_` in the text as parsed, which has no whitespace, so the
        // column can differ from the caller's string.
        throw VisualFormatError("Unable to parse constraint format: " + why + "\n" + format_ + "\n" +
                                std::string(pos_, ' ') + "^");
    }
    // The '\0' at the end matches none of the expected characters, so callers can test the next
    // one without a bounds check.
    char peek() const { return pos_ < format_.size() ? format_[pos_] : '\0'; }
    bool atEnd() const { return pos_ >= format_.size(); }
    void expect(char c) {
        if (peek() != c) fail(std::string("Expected '") + c + "'");
        ++pos_;
    }

    bool connectionEndsAtBar() const {
        // Looks ahead past the connection text to see whether it ends at "|".
        std::size_t p = pos_;
        // Brackets and bars inside parentheses are ignored. For "-(>=8,<=20)-|" the scan passes
        // the list and stops at the bar, returning true; for "-[b]" it stops at "[" and returns
        // false.
        int depth = 0;
        while (p < format_.size()) {
            const char c = format_[p];
            if (c == '(') ++depth;
            if (c == ')') --depth;
            if (depth == 0 && (c == '[' || c == '|')) return c == '|';
            ++p;
        }
        return false;
    }

    std::string readIdentifier() {
        std::size_t start = pos_;
        while (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '_') ++pos_;
        if (start == pos_) fail("Expected a name");
        return format_.substr(start, pos_ - start);
    }

    bool atNumber() const {
        // A leading digit, sign or point always selects a number, so a metric whose name starts
        // with a digit cannot be looked up.
        const char c = peek();
        return std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+';
    }

    // A decimal number with a point, whatever the process's locale.
    double readNumber() {
        const char* begin = format_.c_str() + pos_;
        const char* const last = format_.c_str() + format_.size();
        // std::from_chars does not accept a leading "+", so it is skipped by hand. The later check
        // for "-" rejects "+-5", which would otherwise read as -5.
        const bool plus = begin != last && *begin == '+';
        const char* digits = plus ? begin + 1 : begin;
        double value = 0;
        const auto [end, error] = std::from_chars(digits, last, value);
        if (error != std::errc() || (plus && *digits == '-')) fail("Expected a number");
        // Counted from `begin`, not `digits`, so a skipped "+" is consumed as well.
        pos_ += std::size_t(end - begin);
        return value;
    }

    // A constant or metric name.
    double readConstant() {
        if (atNumber()) return readNumber();
        const std::string name = readIdentifier();
        auto it = metrics_.find(name);
        if (it == metrics_.end()) fail("Unknown metric '" + name + "'");
        return it->second;
    }

    Predicate readPredicate(bool allowView) {
        Predicate p;
        // The relation is optional: "(50)" means the same as "(==50)".
        if (format_.compare(pos_, 2, "==") == 0) {
            pos_ += 2;
        } else if (format_.compare(pos_, 2, ">=") == 0) {
            p.relation = LayoutRelation::greaterThanOrEqual;
            pos_ += 2;
        } else if (format_.compare(pos_, 2, "<=") == 0) {
            p.relation = LayoutRelation::lessThanOrEqual;
            pos_ += 2;
        }
        if (atNumber()) {
            p.constant = readNumber();
        } else {
            const std::string name = readIdentifier();
            // Metrics are searched before views, so a name in both maps is read as the metric.
            // View names count only in size lists; inside a connection they fail.
            if (auto m = metrics_.find(name); m != metrics_.end()) {
                p.constant = m->second;
            } else if (auto v = views_.find(name); allowView && v != views_.end() && v->second) {
                p.view = v->second;
            } else {
                fail("Unknown metric or view '" + name + "'");
            }
        }
        if (peek() == '@') {
            ++pos_;
            p.priority = static_cast<float>(readConstant());
            // Checked after the "@" value is read, so a metric used as a priority is held to 1
            // through 1000 too.
            if (p.priority < 1 || p.priority > 1000) fail("Priority out of range");
        }
        return p;
    }

    std::vector<Predicate> readPredicateList(bool allowView) {
        std::vector<Predicate> list;
        expect('(');
        list.push_back(readPredicate(allowView));
        while (peek() == ',') {
            ++pos_;
            list.push_back(readPredicate(allowView));
        }
        expect(')');
        return list;
    }

    // "-", "-n-", "-metric-", "-(list)-"; nothing means adjacent (spacing 0).
    std::vector<Predicate> readConnection(bool toSuperview) {
        // With no hyphen nothing is consumed, and the default predicate stands for spacing 0.
        if (peek() != '-') return {Predicate{}};
        ++pos_;
        // A hyphen directly followed by a view or bar is the whole connection, so no closing
        // hyphen is expected.
        if (peek() == '[' || peek() == '|') {
            Predicate p;
            p.constant = toSuperview || pos_ == 0 ? kStandardSuperviewSpacing : kStandardSiblingSpacing;
            return {p};
        }
        std::vector<Predicate> list;
        if (peek() == '(') {
            list = readPredicateList(false);
        } else {
            Predicate p;
            p.constant = readConstant();
            if (peek() == '@') {
                ++pos_;
                p.priority = static_cast<float>(readConstant());
            }
            list.push_back(p);
        }
        // An explicit spacing needs a hyphen on both sides: "-8-[b]" is accepted, "-8[b]" fails.
        expect('-');
        return list;
    }

    std::shared_ptr<View> readView() {
        expect('[');
        const std::string name = readIdentifier();
        auto it = views_.find(name);
        if (it == views_.end() || !it->second) fail("Unknown view '" + name + "'");
        // Cleared for each view so that one without a size list does not inherit the sizes of the
        // view before it.
        sizes_.clear();
        if (peek() == '(') sizes_ = readPredicateList(true);
        expect(']');
        return it->second;
    }

    void emitSizes(const std::shared_ptr<View>& view) {
        const LayoutAttribute size = horizontal_ ? LayoutAttribute::width : LayoutAttribute::height;
        for (const Predicate& p : sizes_) {
            // "[a(==b)]" ties a's size to b's along the same axis with constant 0; a plain number
            // has no second item.
            if (p.view)
                emit(view, size, p.relation, p.view, size, 0, p.priority);
            else
                emit(view, size, p.relation, nullptr, LayoutAttribute::notAnAttribute, p.constant, p.priority);
        }
    }

    std::shared_ptr<View> superviewOf(const std::shared_ptr<View>& view) const {
        // The superview is looked up while parsing, so a view next to a bar must already be in the
        // hierarchy.
        auto parent = view->superview();
        if (!parent) fail("A view bound to the superview bar has no superview");
        return parent;
    }

    void emit(const std::shared_ptr<View>& first, LayoutAttribute a1, LayoutRelation r,
              const std::shared_ptr<View>& second, LayoutAttribute a2, double constant, float priority) {
        auto c = LayoutConstraint::make(first, a1, r, second, a2, 1, constant);
        c->setPriority(priority);
        result_.push_back(c);
    }

    const std::string& format_;
    const LayoutConstraint::Metrics& metrics_;
    const LayoutConstraint::Views& views_;
    std::size_t pos_ = 0;
    bool horizontal_ = true;
    std::vector<Predicate> sizes_;
    std::vector<std::shared_ptr<LayoutConstraint>> result_;
};

} // namespace

std::vector<std::shared_ptr<LayoutConstraint>> LayoutConstraint::constraints(const std::string& visualFormat,
                                                                             const Metrics& metrics,
                                                                             const Views& views) {
    // Whitespace is dropped everywhere, even inside names: "[my View]" looks up "myView". The
    // Reader refers to this string, which lives until read() returns.
    std::string compact;
    for (char c : visualFormat)
        if (!std::isspace(static_cast<unsigned char>(c))) compact.push_back(c);
    return Reader(compact, metrics, views).read();
}

} // namespace kestrevane::platform
