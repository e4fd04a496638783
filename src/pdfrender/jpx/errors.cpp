/*
 * Wraps message texts around the sentinels so that callers can match an error with base::Is
 * whatever its wording.
 */
#include "pdfrender/jpx/errors.h"

namespace tavry::pdfrender::jpx {

base::Error Corrupt(std::string message) {
  return base::Error::WrapText(ErrCorrupt.Text() + ": " + message, ErrCorrupt);
}

base::Error Unsupported(std::string message) {
  return base::Error::WrapText(ErrUnsupported.Text() + ": " + message, ErrUnsupported);
}

base::Error InternalError(const guard::Fault& fault) {
  base::Error inner =
      guard::FaultError(ErrUnsupported.Text(), fault.what(), fault.file(), fault.line());
  return base::Error::WrapText(inner.Text(), ErrUnsupported, guard::ErrInternal);
}

// Guarded comes here for standard exceptions, which carry no source position, so the text ends
// after `what`.
base::Error InternalError(std::string what) {
  base::Error inner = guard::FaultError(ErrUnsupported.Text(), what, "", 0);
  return base::Error::WrapText(inner.Text(), ErrUnsupported, guard::ErrInternal);
}

}  // namespace tavry::pdfrender::jpx
