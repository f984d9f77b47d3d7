/*
 * Stores the reporting surface as one alternative of a variant. The factories pick the
 * alternative, and the query methods look at which one is held, so kind and feed cannot disagree.
 */
#include "KestrevaneSDK/core/StoriesType.h"

#include <utility>

namespace kestrevane {

// Defining this template outside the header works because the constructor is private and the
// factories below are its only callers.
template <class V>
StoriesType::StoriesType(V v) : value_(std::move(v)) {}

StoriesType StoriesType::list(std::optional<std::string> feed) { return StoriesType(List{std::move(feed)}); }
StoriesType StoriesType::onboarding(std::string feed) { return StoriesType(Onboarding{std::move(feed)}); }
StoriesType StoriesType::ugcList() { return StoriesType(UgcList{}); }
StoriesType StoriesType::single() { return StoriesType(Single{}); }

bool StoriesType::isList() const { return std::holds_alternative<List>(value_); }
bool StoriesType::isOnboarding() const { return std::holds_alternative<Onboarding>(value_); }
bool StoriesType::isUgcList() const { return std::holds_alternative<UgcList>(value_); }
bool StoriesType::isSingle() const { return std::holds_alternative<Single>(value_); }

// A list made with nullopt answers the same as ugcList() or single(), so check isList() first to
// recognise the favorites list.
std::optional<std::string> StoriesType::feed() const {
    if (auto l = std::get_if<List>(&value_)) return l->feed;
    if (auto o = std::get_if<Onboarding>(&value_)) return o->feed;
    return std::nullopt;
}

} // namespace kestrevane
