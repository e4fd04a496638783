/*
 * Finds the notes of other vaults that the store still holds but no held scope carries to this
 * person, and moves each into salvage. SweepUnreachable gathers the foreign notes held, drops
 * those still reachable and passes the rest to SetAside. Doubt is settled in favour of keeping:
 * one unreadable scope document makes everything held count as reachable. Nothing is remembered
 * between calls, so a note whose move failed is a candidate again at the next sweep while its
 * chunks remain stored.
 */
#include "sharing/note_sweep.h"

#include <memory>

#include "base/log.h"
#include "identity/person_in_vault.h"
#include "membership/scopes/foreign_notes.h"
#include "membership/scopes/scope_ids.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/safeguards.h"
#include "notedoc/manifest/scope_notes.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/plain_file_mode.h"
#include "reconcile/coordinator/files/salvage.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "vsync/ids/note_ids.h"

namespace tavry::sharing {
namespace {

// Whether this person's member record in the scope whose document is `doc` says they were
// removed; never without an identity.
bool RemovedHere(reconcile::Coordinator& vault, const crdt::Doc& doc, const vsync::ScopeID& scope) {
  identity::PersonInVault* person = identity::PersonInVault::Of(vault);
  if (person == nullptr || person->Current() == nullptr) return false;
  const notedoc::MemberMap members = notedoc::Members(doc);
  auto me = members.find(person->IdentityIn(scope).id.Hex());
  // A tie counts as removed: added 1000, removed 1000 gives true, while somebody removed at 2000
  // and added again at 3000 gives false. A person with no record here counts as not removed.
  return me != members.end() && me->second.removed_at >= me->second.added_at;
}

}  // namespace

void NoteSweep::SweepUnreachable() {
  const std::set<vsync::NoteID> foreign = ForeignNotesHeld();
  if (foreign.empty()) return;
  base::Result<std::set<vsync::NoteID>> reachable = NotesStillReachable();
  // The error comes from EverythingHeld's listing; without a set to compare against, every foreign
  // note would look unreachable.
  if (!reachable.ok()) return;
  for (const vsync::NoteID& note : foreign) {
    if (!reachable->contains(note)) SetAside(note);
  }
}

void NoteSweep::SetAside(const vsync::NoteID& note) {
  const std::string hex = vsync::ShortHex(note);
  // File, history, then LetGo: each failure returns before the next step, so the note is let go
  // only once its history has been set aside.
  if (auto file = vault_.salvage().SetNoteFileAside(
          note, [this](const std::string& rel) { return OwnsFileAt(rel); });
      !file.ok()) {
    base::Logf("[scopes] removing the file of note {}: {}", hex, file.error().Text());
    return;
  }
  if (auto aside = vault_.salvage().SetAside(std::string(kWithdrawn), note); !aside.ok()) {
    base::Logf("[scopes] setting note {} aside: {}", hex, aside.error().Text());
    return;
  }
  if (auto gone = vault_.salvage().LetGo(note); !gone.ok()) {
    base::Logf("[scopes] setting note {} aside: {}", hex, gone.error().Text());
    return;
  }
  base::Logf("[scopes] note {} set aside: nothing this device holds a key for carries it any more",
             hex);
}

std::set<vsync::NoteID> NoteSweep::ForeignNotesHeld() {
  vsync::DocStore& docs = reconcile::ScopeStore::Of(vault_);
  std::set<vsync::NoteID> held;
  for (const vsync::NoteID& note :
       membership::ForeignNotes(docs, *vault_.sync().CurrentKeyring())) {
    // A note merely listed in a scope has nothing to move. One whose chunks cannot be listed is
    // left out as well, and so stays untouched in this sweep.
    auto chunks = docs.ChunkKeysOf(note);
    if (chunks.ok() && !chunks->empty()) held.insert(note);
  }
  return held;
}

base::Result<std::set<vsync::NoteID>> NoteSweep::NotesStillReachable() {
  vsync::DocStore& docs = reconcile::ScopeStore::Of(vault_);
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  const std::shared_ptr<const vsync::ScopeSet> set = ring->Scopes();  // outlives the loop
  std::set<vsync::NoteID> out;
  for (const auto& [scope, keys] : set->scopes) {
    auto doc = docs.Peek(membership::ManifestOf(ring->HomeScope(), scope));
    // The set gathered so far is dropped: if one scope carries note A and the unreadable one may
    // carry B, returning only A would sweep B.
    if (!doc.ok()) return EverythingHeld();
    // Only this scope's entries are skipped; a note that another held scope also carries still
    // gets in through that one.
    if (RemovedHere(vault_, **doc, scope)) continue;
    for (const auto& [hex, entry] : notedoc::ScopeNotes(**doc)) {
      std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(hex);
      if (note && entry.Live()) out.insert(*note);
    }
  }
  return out;
}

base::Result<std::set<vsync::NoteID>> NoteSweep::EverythingHeld() {
  TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::NoteID> notes,
                         reconcile::ScopeStore::Of(vault_).Notes());
  return std::set<vsync::NoteID>(notes.begin(), notes.end());
}

bool NoteSweep::OwnsFileAt(const std::string& rel) { return vault_.plain_files().OwnsFileAt(rel); }

}  // namespace tavry::sharing
