#pragma once
// A nib: a named recipe for a view tree. `instantiate()` runs the recipe, which builds the
// top-level views with their subviews and connects the outlets it knows of, then calls
// `awakeFromNib()` once on every view of the new trees (subviews before their superview,
// top-level objects in order). Each call builds fresh views. Main thread only, as views are.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

class Nib {
public:
    /// Returns the top-level views, outlets connected; nullptr entries are dropped.
    using Builder = std::function<std::vector<std::shared_ptr<View>>()>;

    /// A nib named `name` made of `builder` (nullptr for an empty builder).
    static std::shared_ptr<Nib> make(std::string name, Builder builder);

    const std::string& name() const { return name_; }
    /// The top-level views of a new copy, awoken (see above).
    std::vector<std::shared_ptr<View>> instantiate() const;

    Nib(std::string name, Builder builder) : name_(std::move(name)), builder_(std::move(builder)) {}

private:
    std::string name_;
    Builder builder_;
};

} // namespace kestrevane::platform
