// The decoder's errors. Every codestream or file-format fault is built by Corrupt and wraps
// ErrCorrupt; limits the input exceeds wrap ErrUnsupported. Guarded runs decoder code and turns a
// failed check (guard::Fault), std::bad_alloc or std::length_error into
// "jpx: unsupported: internal error: <what>", which wraps both ErrUnsupported and
// guard::ErrInternal.
//
// Thread safety: the sentinels are made once at start and only read.
#ifndef TAVRY_PDFRENDER_JPX_ERRORS_H_
#define TAVRY_PDFRENDER_JPX_ERRORS_H_

#include <fmt/format.h>

#include <string>
#include <utility>

#include "base/error.h"
#include "base/result.h"
#include "pdfrender/guard/guard.h"

namespace tavry::pdfrender::jpx {

inline const base::Error ErrUnsupported = base::Error::New("jpx: unsupported");
inline const base::Error ErrCorrupt = base::Error::New("jpx: corrupt codestream");

// "jpx: corrupt codestream: <message>".
base::Error Corrupt(std::string message);
template <typename... Args>
base::Error Corrupt(fmt::format_string<Args...> format, Args&&... args) {
  return Corrupt(fmt::format(format, std::forward<Args>(args)...));
}

// "jpx: unsupported: <message>".
base::Error Unsupported(std::string message);

base::Error InternalError(const guard::Fault& fault);
base::Error InternalError(std::string what);

template <typename T, typename Fn>
base::Result<T> Guarded(Fn&& fn) {
  try {
    return std::forward<Fn>(fn)();
  } catch (const guard::Fault& f) {
    return InternalError(f);
  } catch (const std::bad_alloc&) {
    return InternalError("out of memory");
  } catch (const std::length_error& e) {
    return InternalError(e.what());
  }
}

}  // namespace tavry::pdfrender::jpx

#endif  // TAVRY_PDFRENDER_JPX_ERRORS_H_
