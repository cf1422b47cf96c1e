#pragma once
// The outcome of an operation that can fail for a reason outside the program (a file, the
// network, a peer, a person's input): its value, or the message that says why there is none.
// Callers check `if (!result)` and report `result.error()`. Asking a failed result for its value,
// or a successful one for its error, is a broken invariant and crashes.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "foundation/Log.h"

namespace quarrytide {

// The message of a failed operation, wrapped so that a Result is built from it unambiguously,
// a Result<std::string> included: `return Failure {"cannot read"};`.
struct Failure {
    std::string message;
};

template <typename T> class [[nodiscard]] Result {
    static_assert(!std::is_reference_v<T>, "a Result holds its value");

public:
    Result(const T& value)
        : state(std::in_place_index<0>, value)
    {
    }
    Result(T&& value)
        : state(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Failure failure)
        : state(std::in_place_index<1>, std::move(failure.message))
    {
    }

    bool hasValue() const { return state.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    T& value() &
    {
        checkValue();
        return std::get<0>(state);
    }
    const T& value() const&
    {
        checkValue();
        return std::get<0>(state);
    }
    T&& value() &&
    {
        checkValue();
        return std::get<0>(std::move(state));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const
    {
        if (hasValue())
            crash("Sanity check failed: the error of a Result that holds a value was asked for");
        return std::get<1>(state);
    }

    // The failure, to hand on as the result of another type.
    Failure failure() const { return Failure { error() }; }

private:
    void checkValue() const
    {
        if (!hasValue())
            crash("Sanity check failed: the value of a failed Result was asked for: " + std::get<1>(state));
    }

    std::variant<T, std::string> state;
};

// Success with nothing to return, or the message of the failure.
template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure)
        : message(std::move(failure.message))
        , failed(true)
    {
    }

    bool hasValue() const { return !failed; }
    explicit operator bool() const { return hasValue(); }

    const std::string& error() const
    {
        if (!failed)
            crash("Sanity check failed: the error of a successful Result was asked for");
        return message;
    }

    Failure failure() const { return Failure { error() }; }

private:
    std::string message;
    bool failed = false;
};

} // namespace quarrytide
