// A value that is nearly always its default, kept behind one pointer so that the struct holding it
// pays eight bytes where the value is the default and a heap block only where it is not.
//
//   OutOfLine<std::string> name;   // holds "" without a heap block
//   name = "bold";                 // now on the heap
//   name->size();                  // 4
//
// It is a plain value: copies are deep, equality compares the values held. Setting the default
// value frees the block, so two holders of equal values compare equal whichever way they were set.
#ifndef TAVRY_BASE_OUT_OF_LINE_H_
#define TAVRY_BASE_OUT_OF_LINE_H_

#include <memory>
#include <type_traits>
#include <utility>

namespace tavry::base {

// REQUIRES: T is default-constructible and equality-comparable.
template <typename T>
class OutOfLine {
 public:
  OutOfLine() = default;
  template <typename U, typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                    !std::is_same_v<std::decay_t<U>, OutOfLine>>>
  OutOfLine(U&& v) {  // NOLINT(google-explicit-constructor): stands in for a plain T field
    set(T(std::forward<U>(v)));
  }
  OutOfLine(const OutOfLine& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
  OutOfLine& operator=(const OutOfLine& other) {
    if (this != &other) p_ = other.p_ ? std::make_unique<T>(*other.p_) : nullptr;
    return *this;
  }
  OutOfLine(OutOfLine&&) noexcept = default;
  OutOfLine& operator=(OutOfLine&&) noexcept = default;
  ~OutOfLine() = default;

  template <typename U, typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                    !std::is_same_v<std::decay_t<U>, OutOfLine>>>
  OutOfLine& operator=(U&& v) {
    set(T(std::forward<U>(v)));
    return *this;
  }

  // The value held; the default value where none is.
  const T& get() const { return p_ ? *p_ : Default(); }
  const T& operator*() const { return get(); }
  const T* operator->() const { return &get(); }
  // Whether the value differs from the default.
  bool has_value() const { return p_ != nullptr; }

  void set(T v) {
    if (v == Default()) {
      p_.reset();
    } else if (p_) {
      *p_ = std::move(v);
    } else {
      p_ = std::make_unique<T>(std::move(v));
    }
  }
  void reset() { p_.reset(); }

  friend bool operator==(const OutOfLine& a, const OutOfLine& b) { return a.get() == b.get(); }

 private:
  static const T& Default() {
    static const T kDefault{};
    return kDefault;
  }

  std::unique_ptr<T> p_;  // null exactly when the value is the default
};

}  // namespace tavry::base

#endif  // TAVRY_BASE_OUT_OF_LINE_H_
