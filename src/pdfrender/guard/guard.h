// The fault guard around the renderer's entry points. Readers of untrusted data go through
// checked accessors; a check that fails throws Fault, which unwinds to the nearest guard. The
// guard turns it, and running out of memory or length, into an ordinary error that callers
// recognise by ErrInternal and that names the site of the failed check. Nothing else is caught:
// a fault in the program itself still ends it.
//
//   base::Result<int> n = guard::Recover<int>("page 3", [&]() -> base::Result<int> {
//     guard::Check(i < v.size(), "index past the table");
//     return v[i];
//   });
//   if (!n.ok() && base::Is(n.error(), guard::ErrInternal)) ...
//
// Thread safety: stateless; any thread may run guarded code.
#ifndef TAVRY_PDFRENDER_GUARD_GUARD_H_
#define TAVRY_PDFRENDER_GUARD_GUARD_H_

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/result.h"

namespace tavry::pdfrender::guard {

inline const base::Error ErrInternal = base::Error::New("internal error");

// Raised by a failed check on untrusted data; caught only by Recover. The site is where it was
// thrown: C++ cannot walk the stack of a caught exception, so the check records its own place.
class Fault {
 public:
  // The builtins stand in for std::source_location, which clang 14 lacks with this library.
  explicit Fault(std::string what, const char* file = __builtin_FILE(), int line = __builtin_LINE())
      : what_(std::move(what)), file_(file), line_(line) {}
  const std::string& what() const { return what_; }
  const char* file() const { return file_; }
  int line() const { return line_; }

 private:
  std::string what_;
  const char* file_;
  int line_;
};

// Throws Fault unless `ok`.
inline void Check(bool ok, std::string_view what, const char* file = __builtin_FILE(),
                  int line = __builtin_LINE()) {
  if (!ok) throw Fault(std::string(what), file, line);
}

// "<op>: internal error: <what>" plus " (at <file>:<line>)", the file's path cut after the
// source tree's "src/" when it holds one; an empty site text without a file name. Wraps
// ErrInternal.
base::Error FaultError(std::string_view op, std::string_view what, const char* file, int line);

// Runs fn (returning Result<T>) and gives its result, or the error a raised Fault,
// std::bad_alloc or std::length_error becomes. Never throws those three.
template <typename T, typename Fn>
base::Result<T> Recover(std::string_view op, Fn&& fn) {
  try {
    return std::forward<Fn>(fn)();
  } catch (const Fault& f) {
    return FaultError(op, f.what(), f.file(), f.line());
  } catch (const std::bad_alloc&) {
    return FaultError(op, "out of memory", "", 0);
  } catch (const std::length_error& e) {
    return FaultError(op, e.what(), "", 0);
  }
}

// Runs fn (returning void) and drops any of the three failures Recover catches: for work whose
// failure leaves a usable default behind.
template <typename Fn>
void Discard(Fn&& fn) {
  try {
    std::forward<Fn>(fn)();
  } catch (const Fault&) {
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
}

}  // namespace tavry::pdfrender::guard

#endif  // TAVRY_PDFRENDER_GUARD_GUARD_H_
