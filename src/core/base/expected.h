// A value, or why there is none: the one shape of every result that can fail (the instrument's
// operations with link::InstrumentError, the history's stores with history::StoreError). Shaped
// like C++23's std::expected, which the compilers this program is built with do not carry yet.
#pragma once

#include <concepts>
#include <type_traits>
#include <utility>
#include <variant>

namespace rx350::core {

template <typename T, typename E>
class Expected {
public:
    using value_type = T;
    using error_type = E;

    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
    Expected(E error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
    // Anything the error type is made from and the value type is not: an instrument fault, say.
    template <typename Cause>
    requires(!std::same_as<std::remove_cvref_t<Cause>, E> &&
             !std::same_as<std::remove_cvref_t<Cause>, T> && std::is_constructible_v<E, Cause> &&
             !std::is_constructible_v<T, Cause>)
        Expected(Cause&& cause)  // NOLINT(google-explicit-constructor)
        : state_(std::in_place_index<1>, E(std::forward<Cause>(cause))) {}
    // The value of an operation that gives nothing but success.
    Expected() requires std::same_as<T, std::monostate> : state_(std::in_place_index<0>) {}

    bool has_value() const { return state_.index() == 0; }
    bool ok() const { return has_value(); }
    explicit operator bool() const { return has_value(); }

    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const { return std::get<1>(state_); }

private:
    std::variant<T, E> state_;
};

}  // namespace rx350::core
