// Error values and Result<T>: every fallible operation of the back end returns one.
#pragma once

#include <cassert>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace orvik {

// Portable classes of failure; the system's own text travels alongside.
enum class ErrorCode {
    NotFound,
    AccessDenied,
    InUse,
    // A read-only entry the file system cannot delete as it is (Windows answers access denied).
    ReadOnlyAsIs,
    AlreadyExists,
    NotEmpty,
    NotADirectory,
    IsADirectory,
    InvalidArgument,
    NoSpace,
    Unsupported,
    Cancelled,
    Io,
    Other,
};

class Error {
public:
    Error(ErrorCode code, std::string text, std::string call = {})
        : m_code(code), m_text(std::move(text)), m_call(std::move(call)) {}

    // A failure with the system's text, as Windows would word it.
    static Error from_code(ErrorCode code, std::string call = {});
    static Error from_errno(std::string call, int error_number);
    // Win32 error codes (GetLastError / LSTATUS); text from FormatMessage on Windows.
    static Error from_win32(std::string call, unsigned long code);
    static Error other(std::string text) { return Error(ErrorCode::Other, std::move(text)); }

    ErrorCode code() const { return m_code; }
    // The text shown to the user: the system's error message.
    const std::string& text() const { return m_text; }
    // The failing call, for diagnostics only.
    const std::string& call() const { return m_call; }
    bool is(ErrorCode code) const { return m_code == code; }

private:
    ErrorCode m_code;
    std::string m_text;
    std::string m_call;
};

// The text Windows gives for each portable code ("Access is denied. (os error 5)").
std::string system_error_text(ErrorCode code);

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_data(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(m_data); }
    const T& value() const& { assert(ok()); return std::get<0>(m_data); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(m_data)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { assert(!ok()); return std::get<1>(m_data); }
    Error&& release_error() { assert(!ok()); return std::get<1>(std::move(m_data)); }

    T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, Error> m_data;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { assert(m_failed); return m_error; }
    Error&& release_error() { assert(m_failed); return std::move(m_error); }

private:
    Error m_error{ErrorCode::Other, {}};
    bool m_failed = false;
};

using Status = Result<void>;

}  // namespace orvik

// Returns the error of a failed Result from the enclosing function, else yields its value.
#define TRY(expr)                                                \
    ({                                                           \
        auto _orvik_try = (expr);                                \
        if (!_orvik_try.ok()) return _orvik_try.release_error(); \
        std::move(_orvik_try).value();                           \
    })

#define TRY_STATUS(expr)                                         \
    do {                                                         \
        auto _orvik_try = (expr);                                \
        if (!_orvik_try.ok()) return _orvik_try.release_error(); \
    } while (0)
