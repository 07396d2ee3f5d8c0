#pragma once
// The engine's one way to say that an operation failed: a Result<T> holds either the value
// or the reason in words ("数据库错误:disk I/O error (select ... from t_ext)"). A caller must
// look at it (it is [[nodiscard]]): a failed read is never taken for an empty table, and a
// refused step never for a done one. Status is the Result of an operation without a value.
//
//   Result<std::vector<ExtRow>> rows = exts.All();
//   if (!rows) return Fail(rows.error());
//   for (const ExtRow& r : *rows) ...
#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace halvern {

// The reason of a failure, in words for the user.
struct Failure {
    std::string text;
};

// A failure with its reason: `return Fail("文件不完整: [EXT_003]");`.
inline Failure Fail(std::string text) { return Failure{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure f) : v_(std::in_place_index<1>, std::move(f)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(v_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(v_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(v_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // The reason of the failure; empty for a success.
    const std::string& error() const {
        static const std::string none;
        return ok() ? none : std::get<1>(v_).text;
    }
    // The failure, to hand on to the caller's caller: `if (!r) return r.failure();`.
    Failure failure() const { return Failure{error()}; }

private:
    std::variant<T, Failure> v_;
};

// The result of an operation that gives no value: Status{} is success.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Failure f) : failed_(true), error_(std::move(f.text)) {}
    static Status Ok() { return {}; }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_; }
    Failure failure() const { return Failure{error_}; }

private:
    bool failed_ = false;
    std::string error_;
};

}  // namespace halvern
