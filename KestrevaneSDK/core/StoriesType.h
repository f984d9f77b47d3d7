#pragma once
// The surface a host callback reports from: a story list (with its feed, absent for the
// favorites list), the onboarding reader (with its feed), the user-story list or the
// single-story reader. Deliberately without equality: compare the kind and the feed.
#include <optional>
#include <string>
#include <variant>

namespace kestrevane {

class StoriesType {
public:
    struct List { std::optional<std::string> feed; };
    struct Onboarding { std::string feed; };
    struct UgcList {};
    struct Single {};

    static StoriesType list(std::optional<std::string> feed);
    static StoriesType onboarding(std::string feed);
    static StoriesType ugcList();
    static StoriesType single();

    bool isList() const;
    bool isOnboarding() const;
    bool isUgcList() const;
    bool isSingle() const;
    /// The feed of `list` and `onboarding`; absent for the other kinds.
    std::optional<std::string> feed() const;
    const std::variant<List, Onboarding, UgcList, Single>& value() const { return value_; }

private:
    template <class V>
    explicit StoriesType(V v);
    std::variant<List, Onboarding, UgcList, Single> value_;
};

} // namespace kestrevane
