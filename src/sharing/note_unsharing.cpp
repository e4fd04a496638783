/*
 * Takes a note out of a scope, changing the note's key first when the scope is losing its last
 * reason to hold it. UnshareNote checks the person's rights and passes on to UnshareNoteVia, which
 * asks LastReasonIn whether a plain edit is enough or a new generation must be made and handed to
 * the remaining carriers before the withdrawal. RetryHandovers later fills in the hand-overs that
 * failed. Both paths share the leaving mark kept in SharedScopes, which stops the retry from
 * giving the new key to the scope being left.
 */
#include "sharing/note_unsharing.h"

#include <algorithm>
#include <map>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "membership/scopes/scope_set.h"
#include "notedoc/manifest/note_keys.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "notedoc/manifest/scope_notes.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "sharing/carriers.h"
#include "sharing/key_handover.h"
#include "sharing/note_sharing.h"
#include "sharing/shared_scopes.h"

namespace tavry::sharing {
namespace {

void LogRekey(const vsync::NoteID& note, const vsync::ScopeID& scope, const base::Error& error) {
  base::Logf("[scopes] re-keying note {} for scope {}: {}", base::Hex(note),
             membership::HexScope(scope), error.Text());
}

}  // namespace

base::Result<void> NoteUnsharing::UnshareNote(const vsync::NoteID& note,
                                              const vsync::ScopeID& scope) const {
  // The rights are checked here and not in UnshareNoteVia, whose callers have to settle that
  // question themselves.
  TAVRY_RETURN_IF_ERROR(MaySetWhoHas(vault_, note, kOnlyManagersUnshare));
  return UnshareNoteVia(std::string(notedoc::kDirectReason), note, scope);
}

base::Result<void> NoteUnsharing::UnshareNoteVia(const std::string& reason,
                                                 const vsync::NoteID& note,
                                                 const vsync::ScopeID& scope) const {
  SharedScopes& shared = *SharedScopes::Of(vault_);
  std::vector<vsync::ScopeID> carriers = shared.carriers().ScopesCarrying(note);
  auto self = std::find(carriers.begin(), carriers.end(), scope);
  // Returning here makes a repeated call harmless: no generation is used up for a scope that no
  // longer has the note.
  if (self == carriers.end()) return base::Ok();
  membership::ScopeRegistry& registry = *membership::ScopeRegistry::Of(vault_);
  const std::string note_hex = base::Hex(note);
  // The time is read when the edit runs, so after a re-key the withdrawal is dated later than the
  // new generation. Both removals share one edit, which reports a change if either made one.
  auto withdraw = [&](bool with_assets) {
    const int64_t now = base::NowUnixMillis();
    return registry.EditScope(scope, [&](crdt::Doc& doc) -> base::Result<bool> {
      TAVRY_ASSIGN_OR_RETURN(notedoc::Withdrawal w,
                             notedoc::RemoveScopeNoteVia(doc, note_hex, reason, now));
      if (!with_assets) return w.changed;
      TAVRY_ASSIGN_OR_RETURN(bool assets, notedoc::RemoveAssetReasons(doc, note_hex, now));
      return w.changed || assets;
    });
  };
  // While another reason remains the scope may go on reading the note, so its key stays. With
  // "direct" and one other reason recorded, withdrawing "direct" ends here.
  if (!LastReasonIn(reason, note, scope)) return withdraw(false);

  carriers.erase(self);
  // Held until the function returns, withdrawal included. The scope's document still lists the
  // note during the refresh below, and without this mark RetryHandovers would take the scope for a
  // carrier lacking the new key.
  const SharedScopes::Leaving leaving(shared, note, scope);
  const KeyHandover keys(vault_);
  TAVRY_ASSIGN_OR_RETURN(const uint16_t gen, keys.BumpNoteGeneration(note));
  registry.RefreshScopes();
  // A failed hand-over does not hold up the withdrawal; that carrier's document still lacks the
  // generation, which is how RetryHandovers finds it.
  for (const vsync::ScopeID& carrier : carriers) {
    if (auto handed = keys.HandNoteKey(gen, note, carrier); !handed.ok()) {
      LogRekey(note, carrier, handed.error());
    }
  }
  return withdraw(true);
}

bool NoteUnsharing::LastReasonIn(const std::string& reason, const vsync::NoteID& note,
                                 const vsync::ScopeID& scope) const {
  auto doc =
      reconcile::ScopeStore::Of(vault_).Load(membership::ManifestOf(vault_.VaultId(), scope));
  // Not knowing counts as the last reason, which leads the caller to re-key; answering false would
  // withdraw the reason and leave the key as it was.
  if (!doc.ok()) return true;
  const std::map<std::string, notedoc::ScopeNote> notes = notedoc::ScopeNotes(*doc);
  auto entry = notes.find(base::Hex(note));
  if (entry == notes.end()) return true;
  for (const std::string& live : entry->second.Reasons()) {
    if (live != reason) return false;
  }
  return true;
}

void NoteUnsharing::RetryHandovers() const {
  vsync::DocStore& docs = reconcile::ScopeStore::Of(vault_);
  const std::optional<membership::NoteGens> gens = membership::NoteGenerationsIn(docs);
  if (!gens) return;
  SharedScopes& shared = *SharedScopes::Of(vault_);
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  const KeyHandover keys(vault_);
  // Each carrier's keys as first read in this run, so a carrier of many notes has its document
  // read once. A failed read is not stored and is tried again for the next note it carries.
  std::map<vsync::ScopeID, std::map<std::string, notedoc::SealedNoteKeys>> handed;
  for (const auto& [note, gen] : *gens) {
    if (ForeignOwnerOf(vault_, note)) continue;
    const std::optional<uint16_t> owning = ring->ScopeGenFor(note);
    if (!owning) continue;
    // The lookup needs both numbers to match: a key for note generation 2 under owning generation
    // 3 is not satisfied by one for generation 2 under owning generation 2, and is handed over
    // again.
    const int64_t packed = vsync::PackGen(*owning, gen);
    for (const vsync::ScopeID& carrier : shared.carriers().ScopesCarrying(note)) {
      if (shared.IsLeaving(note, carrier)) continue;
      auto kept = handed.find(carrier);
      if (kept == handed.end()) {
        auto doc = docs.Peek(membership::ManifestOf(vault_.VaultId(), carrier));
        if (!doc.ok()) continue;
        kept = handed.emplace(carrier, notedoc::NoteKeys(**doc)).first;
      }
      auto of_note = kept->second.find(base::Hex(note));
      if (of_note != kept->second.end() && of_note->second.count(packed) != 0) continue;
      if (auto again = keys.HandNoteKey(gen, note, carrier); !again.ok()) {
        LogRekey(note, carrier, again.error());
      }
    }
  }
}

}  // namespace tavry::sharing
