// The renderer's fault guard (pdfrender/guard) under the names the font readers use: their
// checked accessors throw guard::Fault, and LoadGuarded recovers with the operation "font".
#ifndef TAVRY_PDFRENDER_FONT_GUARD_H_
#define TAVRY_PDFRENDER_FONT_GUARD_H_

#include "pdfrender/guard/guard.h"

namespace tavry::pdfrender::font {

inline const base::Error& ErrInternal = guard::ErrInternal;
using guard::Check;
using guard::Fault;
using guard::FaultError;
using guard::Recover;

}  // namespace tavry::pdfrender::font

#endif  // TAVRY_PDFRENDER_FONT_GUARD_H_
