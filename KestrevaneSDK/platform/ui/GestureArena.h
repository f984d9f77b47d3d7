#pragma once
// The recognizers that receive one touch sequence (those of the touched view and its
// ancestors, deepest first). Recognizers consult it to exclude each other; see
// GestureRecognizer.h. Internal to the UI layer.
#include <memory>
#include <vector>

namespace kestrevane::platform {

class GestureRecognizer;

class GestureArena {
public:
    void add(const std::shared_ptr<GestureRecognizer>& r) { members_.push_back(r); }
    std::vector<std::shared_ptr<GestureRecognizer>> others(const GestureRecognizer* r) const;

private:
    std::vector<std::weak_ptr<GestureRecognizer>> members_;
};

} // namespace kestrevane::platform
