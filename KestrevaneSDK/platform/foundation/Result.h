#pragma once
// A success value or an error: what asynchronous operations hand their completions, and what
// an operation that can fail returns. A result that is returned must be looked at: ignoring
// one is a compile error (a caller that truly does not care says so with a `(void)` cast).
#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestrevane {

template <class T, class E>
class [[nodiscard]] Result {
public:
    static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

    bool isSuccess() const { return storage_.index() == 0; }
    bool isFailure() const { return storage_.index() == 1; }

    const T& value() const& { assert(isSuccess()); return std::get<0>(storage_); }
    T& value() & { assert(isSuccess()); return std::get<0>(storage_); }
    T&& value() && { assert(isSuccess()); return std::get<0>(std::move(storage_)); }
    const E& error() const& { assert(isFailure()); return std::get<1>(storage_); }
    E& error() & { assert(isFailure()); return std::get<1>(storage_); }

    /// The value when successful, nullptr otherwise.
    const T* valueIfSuccess() const { return std::get_if<0>(&storage_); }
    const E* errorIfFailure() const { return std::get_if<1>(&storage_); }

    friend bool operator==(const Result&, const Result&) = default;

private:
    template <std::size_t I, class V>
    Result(std::in_place_index_t<I> index, V&& v) : storage_(index, std::forward<V>(v)) {}
    std::variant<T, E> storage_;
};

} // namespace kestrevane
