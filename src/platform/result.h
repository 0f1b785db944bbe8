// The one way an operation that can fail reports: a value, or an error with its message.
//
//     Result<std::string> text = readTextFile(path);
//     if (!text) return print("...: " + text.error() + "\n");
//     use(*text);
//
// Platform operations put the system's description of the fault in the message ("open cache.db:
// No such file or directory"); the step that called them words what the user sees. A domain
// judgement puts the user message it implies there. Result<void> (Status) carries no value.
//
// An operation whose callers may want to tell its failures apart gives them an error type of its
// own, with a `message` like Error's beside what sorts it (an HTTP transfer's TransferError has a
// kind): Result<HttpResponse, TransferError>. error() is still the message; failure() the whole.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace skinprofit {

// The failure side of a Result.
struct Error {
    std::string message;
};

template <class T, class E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // The value, or `fallback` on failure (for callers to whom a failure means "nothing").
    T valueOr(T fallback) && { return ok() ? std::get<0>(std::move(state_)) : std::move(fallback); }

    const std::string& error() const { return failure().message; }
    const E& failure() const {
        assert(!ok());
        return std::get<1>(state_);
    }

private:
    std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;  // success
    Result(E error) : error_(std::move(error)) {}

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return failure().message; }
    const E& failure() const {
        assert(error_);
        return *error_;
    }

private:
    std::optional<E> error_;
};

using Status = Result<void>;

}  // namespace skinprofit
