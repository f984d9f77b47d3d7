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

    static StoriesType list(std::optional<std::string> feed) { return StoriesType(List{std::move(feed)}); }
    static StoriesType onboarding(std::string feed) { return StoriesType(Onboarding{std::move(feed)}); }
    static StoriesType ugcList() { return StoriesType(UgcList{}); }
    static StoriesType single() { return StoriesType(Single{}); }

    bool isList() const { return std::holds_alternative<List>(value_); }
    bool isOnboarding() const { return std::holds_alternative<Onboarding>(value_); }
    bool isUgcList() const { return std::holds_alternative<UgcList>(value_); }
    bool isSingle() const { return std::holds_alternative<Single>(value_); }
    /// The feed of `list` and `onboarding`; absent for the other kinds.
    std::optional<std::string> feed() const {
        if (auto l = std::get_if<List>(&value_)) return l->feed;
        if (auto o = std::get_if<Onboarding>(&value_)) return o->feed;
        return std::nullopt;
    }
    const std::variant<List, Onboarding, UgcList, Single>& value() const { return value_; }

private:
    template <class V>
    explicit StoriesType(V v) : value_(std::move(v)) {}
    std::variant<List, Onboarding, UgcList, Single> value_;
};

} // namespace kestrevane
