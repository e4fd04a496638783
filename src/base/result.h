// Result<T>: a value or an Error, the "value, err" idiom.
//
//   Result<int> ParseCount(std::string_view s);
//   TAVRY_ASSIGN_OR_RETURN(int n, ParseCount(s));   // returns the error from the enclosing
//   function Result<void> Check();                           // success carries no value
//   TAVRY_RETURN_IF_ERROR(Check());
//
// Reading the value of a failed result, or the error of a successful one, throws Panic: that is a
// caller fault, never an expected failure.
#ifndef TAVRY_BASE_RESULT_H_
#define TAVRY_BASE_RESULT_H_

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/error.h"
#include "base/panic.h"

namespace tavry::base {

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(const T& value) : state_(std::in_place_index<0>, value) {}  // NOLINT: implicit by design
  Result(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}    // NOLINT
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
  template <typename U, typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                    !std::is_same_v<std::decay_t<U>, T> &&
                                                    !std::is_same_v<std::decay_t<U>, Error> &&
                                                    !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& { return std::get<0>(checked()); }
  T& value() & { return std::get<0>(checked()); }
  T&& value() && { return std::get<0>(std::move(checked())); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  const Error& error() const {
    if (ok()) throw Panic("Result: error() of a successful result");
    return std::get<1>(state_);
  }

 private:
  const std::variant<T, Error>& checked() const {
    if (!ok()) throw Panic("Result: value() of a failed result: " + std::get<1>(state_).Text());
    return state_;
  }
  std::variant<T, Error>& checked() {
    if (!ok()) throw Panic("Result: value() of a failed result: " + std::get<1>(state_).Text());
    return state_;
  }

  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const {
    if (ok()) throw Panic("Result: error() of a successful result");
    return *error_;
  }

 private:
  std::optional<Error> error_;
};

// Success without a value.
inline Result<void> Ok() { return {}; }

// `result` unchanged on success; on failure its error wrapped as "<prefix><error>" (the "%w"
// idiom), for reading code that names each field it reads.
template <typename T>
Result<T> Prefixed(std::string_view prefix, Result<T> result) {
  if (!result.ok()) return Error::Wrap(prefix, result.error());
  return result;
}

}  // namespace tavry::base

#define TAVRY_CONCAT_INNER_(a, b) a##b
#define TAVRY_CONCAT_(a, b) TAVRY_CONCAT_INNER_(a, b)

// Evaluates `expr` (a Result); on failure returns its error from the enclosing function.
#define TAVRY_RETURN_IF_ERROR(expr)                        \
  do {                                                     \
    auto&& tavry_result_ = (expr);                         \
    if (!tavry_result_.ok()) return tavry_result_.error(); \
  } while (0)

// Evaluates `expr` (a Result<T>); on failure returns its error, else moves the value into `lhs`,
// which may be a declaration.
#define TAVRY_ASSIGN_OR_RETURN(lhs, expr) \
  TAVRY_ASSIGN_OR_RETURN_IMPL_(TAVRY_CONCAT_(tavry_result_, __LINE__), lhs, expr)
#define TAVRY_ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr) \
  auto tmp = (expr);                                 \
  if (!tmp.ok()) return tmp.error();                 \
  lhs = std::move(tmp).value()

#endif  // TAVRY_BASE_RESULT_H_
