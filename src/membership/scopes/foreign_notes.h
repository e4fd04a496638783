// The notes that held scopes record as owned by another vault, and the bucket-admin keys the
// scopes' membership documents publish, kept beside the held keys.
//
//   std::set<vsync::NoteID> theirs = ForeignNotes(docs, *ring);
//   if (NotesWithNoPlaceHere(docs, *ring).contains(note)) ...   // not placed on this device
//   file.Update(device, [&](HeldKeys& held) { return RememberBucketAdmins(docs, *ring, held); });
//
// Thread safety: pure over the store and ring the caller hands in.
#ifndef TAVRY_MEMBERSHIP_SCOPES_FOREIGN_NOTES_H_
#define TAVRY_MEMBERSHIP_SCOPES_FOREIGN_NOTES_H_

#include <set>

#include "membership/scopes/scope_keys_file.h"
#include "vsync/docstore/docstore.h"
#include "vsync/keys/keyring.h"

namespace tavry::membership {

// For every scope of the ring's scope set whose membership document the store can peek: each
// note of its owner tags whose tag is 16 bytes and is neither this vault's tag for the note nor,
// when the document names this vault as its own, the scope's.
std::set<vsync::NoteID> ForeignNotes(vsync::DocStore& docs, const vsync::Keyring& ring);

// The notes that have no place in this copy: ForeignNotes, less, in a copy limited to another
// vault's scopes, every note that a granted scope's membership document lists (removed or not),
// which leaves none there.
std::set<vsync::NoteID> NotesWithNoPlaceHere(vsync::DocStore& docs, const vsync::Keyring& ring);

// Sets each entry's bucket-admin key and start generation to the latest that its scope's
// membership document (the home one for the vault id) publishes, where they differ and the
// generation is at most 65,535; whether any entry changed. A document that does not load, or
// publishes none, leaves its entry as it is.
bool RememberBucketAdmins(vsync::DocStore& docs, const vsync::Keyring& ring, HeldKeys& held);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_SCOPES_FOREIGN_NOTES_H_
