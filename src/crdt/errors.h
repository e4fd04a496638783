// The fixed errors of replicated documents. Callers test for them by identity, through any
// wrapping:
//
//   auto got = doc.Get(obj, MapProp("title"));
//   if (!got.ok() && base::Is(got.error(), ErrNotFound)) { ... }
#ifndef TAVRY_CRDT_ERRORS_H_
#define TAVRY_CRDT_ERRORS_H_

#include "base/error.h"

namespace tavry::crdt {

inline const base::Error ErrInvalidDocument = base::Error::New("invalid document");
inline const base::Error ErrNotFound = base::Error::New("not found");
inline const base::Error ErrTypeMismatch = base::Error::New("type mismatch");
inline const base::Error ErrActorAlreadyPresent =
    base::Error::New("crdt: actor already present in the loaded document");
// The change history a document chunk carried does not decode. The document's ops were loaded
// and read as usual; reads at past heads, and saving once changes were added, give this error.
inline const base::Error ErrDamagedHistory = base::Error::New("crdt: damaged change history");

inline const base::Error ErrMarksUnsupported = base::Error::New(
    "crdt: creating marks is unsupported (text carries no mark anchors; see the comment on "
    "Doc.Mark)");

}  // namespace tavry::crdt

#endif  // TAVRY_CRDT_ERRORS_H_
