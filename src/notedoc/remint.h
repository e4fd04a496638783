// Giving a note document back a sound shape after its history was handled from outside: a fresh
// copy with no history under a new writer, and the root entries every note must have.
//
//   Doc fresh = Remint(RandomActor(), old).value();   // one "create" change
//   Reconstitute(doc, "Projects/Plan.md", folder).value();   // true: "absorb" committed
//
// Thread safety: none; the caller serialises every call on one document.
#ifndef TAVRY_NOTEDOC_REMINT_H_
#define TAVRY_NOTEDOC_REMINT_H_

#include <string>
#include <string_view>

#include "base/result.h"
#include "notedoc/containers.h"

namespace tavry::notedoc {

// The note's current state in a new document written by `actor`, in one "create" change: body (or
// board, at the source's schema), file name, folder, title, comment threads and attachment
// records; not the tombstone, head, properties or "assetsThrough". Errors: those of reading the
// body and the board, and of the copies; no document then.
base::Result<Doc> Remint(const crdt::ActorId& actor, const Doc& source);

// The title the note should carry: the board's title, else the body's; "" when unreadable.
std::string WantTitle(const Reader& r);

// Restores "body" (an empty text, or the text a stored string held), "folder", "path" (the last
// element of `path`) and "title" (never emptied), writing only what differs, in one "absorb"
// commit. Returns whether it wrote. An entry is only ever made where it is absent or unreadable as
// what it should be: a read that fails otherwise is returned as the error, nothing written.
// Error: ErrDamagedHistory (wrapped) when something must be written but the document's loaded
// history does not decode; nothing is written then, as a change on top of such a history could
// never be saved. Remint gives such a note a sound history.
base::Result<bool> Reconstitute(Doc& doc, std::string_view path, std::string_view folder);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_REMINT_H_
