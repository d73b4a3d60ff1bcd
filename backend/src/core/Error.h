/*
 * Carries failures as values: a function returns an ErrorOr holding either its result or an Error.
 * TRY unwraps one and hands an error up to the caller, whose return type must accept an Error;
 * MUST unwraps one or ends the process. Both keep the result in a local first, so the expression
 * is evaluated once.
 */
#pragma once

#include <fmt/format.h>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace marl {

// What kind of failure an error is. Only code that must tell failures apart looks at it;
// the message is what reaches the user.
enum class ErrorKind {
    // The kind of an error built without naming one.
    Generic,
    InvalidArgument,
    NotFound,
    Io,
    Timeout,
    Cancelled,
};

struct Error {
    ErrorKind kind { ErrorKind::Generic };
    std::string message;

    static Error from_string(std::string message, ErrorKind kind = ErrorKind::Generic)
    {
        return Error { kind, std::move(message) };
    }

    // The format string is checked against the argument types at compile time.
    template<class... Args> static Error formatted(fmt::format_string<Args...> format, Args&&... args)
    {
        return Error { ErrorKind::Generic, fmt::format(format, std::forward<Args>(args)...) };
    }

    // Chosen when the first argument is an ErrorKind, which cannot convert to a format string.
    template<class... Args>
    static Error formatted(ErrorKind kind, fmt::format_string<Args...> format, Args&&... args)
    {
        return Error { kind, fmt::format(format, std::forward<Args>(args)...) };
    }

    bool operator==(Error const&) const = default;
};

// A value or the error that prevented it. Ignoring one is a warning.
template<class T> class [[nodiscard]] ErrorOr {
public:
    using ValueType = T;

    // Lets a function return anything T can be built from. Error and ErrorOr are shut out so that
    // they reach the error, copy and move constructors; otherwise a T that accepts anything would
    // store an error as a success.
    template<class U = T>
    requires std::is_constructible_v<T, U&&> &&(!std::is_same_v<std::remove_cvref_t<U>, Error>)&&(
        !std::is_same_v<std::remove_cvref_t<U>, ErrorOr>)ErrorOr(U&& value)
        : m_value(std::in_place_index<0>, std::forward<U>(value))
    {
    }
    // Implicit, so a function can simply return an Error.
    ErrorOr(Error error)
        : m_value(std::in_place_index<1>, std::move(error))
    {
    }

    bool is_error() const { return m_value.index() == 1; }
    // Tells success, not the value: an ErrorOr<bool> holding false is still true here.
    explicit operator bool() const { return !is_error(); }

    // Check is_error() first: on an error, std::get throws std::bad_variant_access.
    T& value() & { return std::get<0>(m_value); }
    T const& value() const& { return std::get<0>(m_value); }
    // Moves the value out, yet is_error() stays false afterwards, so take it only once.
    T release_value() { return std::move(std::get<0>(m_value)); }
    T* operator->() { return &value(); }
    T const* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    T const& operator*() const& { return value(); }

    Error const& error() const { return std::get<1>(m_value); }
    Error release_error() { return std::move(std::get<1>(m_value)); }

private:
    std::variant<T, Error> m_value;
};

// A variant cannot hold void, so this form keeps just an optional error, and no error means
// success.
template<> class [[nodiscard]] ErrorOr<void> {
public:
    using ValueType = void;

    // What `return {};` yields: success.
    ErrorOr() = default;
    ErrorOr(Error error)
        : m_error(std::move(error))
    {
    }

    bool is_error() const { return m_error.has_value(); }
    explicit operator bool() const { return !is_error(); }
    // Does nothing, but lets TRY and MUST end in the same call for void results.
    void release_value() { }
    // Valid only after is_error() is true; dereferencing an empty optional is undefined, with no
    // exception as in the general form.
    Error const& error() const { return *m_error; }
    Error release_error() { return std::move(*m_error); }

private:
    std::optional<Error> m_error;
};

}

// Propagates an error to the caller in one word; yields the value otherwise.
// Not for coroutines: there, check is_error() and co_return the error by hand.
#define TRY(expression)                                                                                      \
    __extension__({                                                                                          \
        auto _marl_try_result = (expression);                                                                \
        if (_marl_try_result.is_error())                                                                     \
            return _marl_try_result.release_error();                                                         \
        _marl_try_result.release_value();                                                                    \
    })

// For failures that would be bugs, never for outside input.
#define MUST(expression)                                                                                     \
    __extension__({                                                                                          \
        auto _marl_must_result = (expression);                                                               \
        if (_marl_must_result.is_error())                                                                    \
            ::marl::detail::must_failed(#expression, _marl_must_result.error().message);                     \
        _marl_must_result.release_value();                                                                   \
    })

namespace marl::detail {
// Being noreturn, it keeps MUST from going on to release_value() with an error.
[[noreturn]] void must_failed(char const* expression, std::string const& message);
}
