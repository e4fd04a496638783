// What the document store answers for a note's derived records, its projection and its vectors,
// when it holds none or cannot read them. Apart from docstore.h so that stand-ins for the store
// (the in-memory vault of document import) answer with the very same errors.
#ifndef TAVRY_VSYNC_DOCSTORE_PROJECTION_ERRORS_H_
#define TAVRY_VSYNC_DOCSTORE_PROJECTION_ERRORS_H_

#include "base/error.h"

namespace tavry::vsync {

inline const base::Error ErrNoProjection =
    base::Error::New("vsync: no projection stored for this note");
inline const base::Error ErrNoVectors = base::Error::New("vsync: no vectors stored for this note");
inline const base::Error ErrMalformedProjection = base::Error::New("vsync: malformed projection");
inline const base::Error ErrMalformedVectors = base::Error::New("vsync: malformed vector record");

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_PROJECTION_ERRORS_H_
