/*
 * Carries a note into a shared scope in three stages: preparing seals the note's keys and picks
 * its starting point without touching the scope's document, writing puts the prepared entries into
 * it in one edit, and settling marks the signing scope and carries attachments. Settling asks
 * which scopes carry the note, so it has to come after the write. Errors before and during the
 * write go back to the caller, while later ones do not, so success says that the note's entry is
 * in place and nothing about its attachments. The keyring, stores and registry are looked up
 * through the vault on each call.
 */
#include "sharing/note_sharing.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <map>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "identity/person_in_vault.h"
#include "membership/rights/roles.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "membership/signing_scope.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/bases.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "notedoc/manifest/scope_notes.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/ref_text.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/projection/projection.h"
#include "sharing/carriers.h"
#include "sharing/key_handover.h"
#include "sharing/shared_scopes.h"
#include "vault/assets.h"
#include "vsync/docstore/history_cuts.h"
#include "vsync/ids/frontier.h"
#include "vsync/keys/key_note_keys.h"
#include "vsync/keys/key_wraps.h"

namespace tavry::sharing {
namespace {

notedoc::ByteString Bytes(base::ByteSpan b) { return {b.begin(), b.end()}; }

// Plain ASCII ranges keep the answer independent of the C locale, and a negative char simply does
// not match.
bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A note's signing mark in one scope.
struct Mark {
  std::string note_hex;
  // True for the carrying scopes other than the signer. False is handed to the signer's document
  // too, so a scope that becomes the signer has its value set as well.
  bool elsewhere = false;
};

}  // namespace

std::optional<vsync::Hash32> AssetTarget(std::string_view target) {
  constexpr std::string_view kPrefix = "tavry-asset:";
  // For a target shorter than the prefix, substr gives back what there is and the comparison
  // fails, so no length check is needed first.
  if (target.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  target.remove_prefix(kPrefix.size());
  if (target.size() < 64) return std::nullopt;
  const std::string_view digits = target.substr(0, 64);
  if (!std::all_of(digits.begin(), digits.end(), IsLowerHex)) return std::nullopt;
  // What is left after 64 digits must be empty or an extension, whose size here includes the
  // point: ".png" has size 4, and the limit of 9 allows 8 characters after the point. A 65th digit
  // lands here as well and is refused because it is not a point.
  const std::string_view ext = target.substr(64);
  if (!ext.empty()) {
    if (ext[0] != '.' || ext.size() < 2 || ext.size() > 9) return std::nullopt;
    if (!std::all_of(ext.begin() + 1, ext.end(), IsAlnum)) return std::nullopt;
  }
  vsync::Hash32 ref{};
  // The digits were checked above, so the result is present, and 64 of them make the 32 bytes that
  // ref holds. The copy has no bound of its own and depends on that check.
  const std::optional<std::vector<uint8_t>> bytes = base::FromHex(digits);
  std::copy(bytes->begin(), bytes->end(), ref.begin());
  return ref;
}

base::Result<void> MaySetWhoHas(reconcile::Coordinator& vault, const vsync::NoteID& note,
                                const char* refusal) {
  // Ownership is asked before the role, so another vault's note gets kOthersNote whatever this
  // person's role may be.
  if (ForeignOwnerOf(vault, note)) return base::Error::New(kOthersNote);
  membership::HomeRights* rights = membership::HomeRights::Of(vault);
  // A vault without home rights attached is refused in the same way as a role that may not write.
  if (rights == nullptr || !membership::rights::RoleWrites(rights->RoleOfNote(note))) {
    return base::Error::New(refusal);
  }
  return base::Ok();
}

base::Result<void> NoteSharing::ShareNote(const vsync::NoteID& note,
                                          const vsync::ScopeID& scope) const {
  // Role and ownership are checked on this path and not in ShareNoteVia, whose direct callers must
  // have settled that question themselves.
  TAVRY_RETURN_IF_ERROR(MaySetWhoHas(vault_, note, kOnlyWritersShare));
  return ShareNoteVia(std::string(notedoc::kDirectReason), note, scope);
}

base::Result<void> NoteSharing::ShareNoteVia(const std::string& reason, const vsync::NoteID& note,
                                             const vsync::ScopeID& scope) const {
  TAVRY_ASSIGN_OR_RETURN(ScopeNoteWrite write, PrepareShare(reason, note, scope));
  TAVRY_RETURN_IF_ERROR(WriteShares({write}, scope));
  SettleShared({note}, scope);
  return base::Ok();
}

std::string NoteSharing::ExplainNoNoteKey(const vsync::NoteID& note) const {
  vsync::DocStore& docs = reconcile::ScopeStore::Of(vault_);
  auto listed = docs.blobs().List(note);
  if (!listed.ok())
    return fmt::format("its chunks could not be listed ({})", listed.error().Text());
  // Entries with an all-zero hash are not counted, so a note that has nothing else is reported as
  // having no stored history.
  const size_t chunks = std::count_if(listed->begin(), listed->end(), [](const vsync::ChunkKey& k) {
    return !vsync::IsZero(k.hash);
  });
  if (chunks == 0) return "it has no stored history yet — try again once the note has been saved";
  const std::vector<std::string> gens = vsync::ChunkGenerations(docs.blobs(), note);
  if (gens.empty()) {
    return fmt::format("none of its {} chunk(s) are in a format this build reads", chunks);
  }
  return fmt::format(
      "its {} chunk(s) are written under key generations [{}], and this device holds none of "
      "them — the vault key has been rotated past them",
      chunks, fmt::join(gens, " "));
}

base::Result<ScopeNoteWrite> NoteSharing::PrepareShare(const std::string& reason,
                                                       const vsync::NoteID& note,
                                                       const vsync::ScopeID& scope) const {
  // The person is not used further down. The check stands first so that a device without a
  // readable key file gets this error, whatever note or scope was asked for.
  identity::PersonInVault* person = identity::PersonInVault::Of(vault_);
  if (person == nullptr || person->Current() == nullptr) {
    return base::Error::New("this device's key file could not be read, so it has no signing key");
  }
  TAVRY_ASSIGN_OR_RETURN(const base::Key32 scope_key, CurrentScopeKey(vault_, scope));
  vsync::DocStore& docs = reconcile::ScopeStore::Of(vault_);
  // The note's keys and its owning scope are both read from this one ring, so the two answers
  // agree with each other.
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  TAVRY_ASSIGN_OR_RETURN(const auto note_keys, vsync::NoteKeys(docs.blobs(), *ring, note));
  if (note_keys.empty()) {
    return base::Error::New(
        fmt::format("cannot share note {}: {}", base::Hex(note), ExplainNoNoteKey(note)));
  }
  const vsync::ScopeID owner = ring->ScopeOf(note);
  TAVRY_ASSIGN_OR_RETURN(const vsync::Heads heads, docs.HeadsOf(note));

  ScopeNoteWrite write;
  write.note = note;
  write.reason = reason;
  notedoc::ScopeNoteEntry& e = write.entry;
  e.note_hex = base::Hex(note);
  e.reason = reason;
  e.base.frontier = vsync::FormatFrontier(heads);
  // A starting point already recorded in the scope replaces the new one whole, frontier included.
  // If a note is shared directly, then edited, then shared again for a folder, the second entry
  // still carries the first frontier, and members go on reading from the same place.
  if (auto doc = docs.Load(membership::ManifestOf(vault_.VaultId(), scope)); doc.ok()) {
    const notedoc::NoteBaseMap bases = notedoc::NoteBases(*doc);
    if (auto kept = bases.find(e.note_hex); kept != bases.end() && kept->second.Known()) {
      e.base = kept->second;
    }
  }
  // Reached without a base when the scope had none to keep. Making one stores a snapshot, so it is
  // not done for a note that already has its starting point here.
  if (!e.base.Known()) {
    TAVRY_ASSIGN_OR_RETURN(const vsync::HistoryCuts::ScopedBase made, docs.cuts().ScopeBase(note));
    e.base.base = base::Hex(made.hash);
  }
  e.owner = Bytes(vsync::NoteOwnerTag(owner, note));
  // Stored chunks may lie under several key generations, so each key is sealed on its own and
  // filed under its generation. One failed seal drops the whole entry, and the scope's document is
  // still untouched then.
  for (const auto& [gen, key] : note_keys) {
    TAVRY_ASSIGN_OR_RETURN(const std::vector<uint8_t> sealed, vsync::SealTo(scope_key, key));
    e.keys[gen] = sealed;
  }
  return write;
}

base::Result<void> NoteSharing::WriteShares(const std::vector<ScopeNoteWrite>& writes,
                                            const vsync::ScopeID& scope) const {
  if (writes.empty()) return base::Ok();
  std::vector<notedoc::ScopeNoteEntry> entries;
  entries.reserve(writes.size());
  for (const ScopeNoteWrite& w : writes) entries.push_back(w.entry);
  // Taken once outside the edit, so all entries of a batch carry the same time.
  const int64_t now = base::NowUnixMillis();
  return membership::ScopeRegistry::Of(vault_)->EditScope(
      scope, [&](crdt::Doc& doc) { return notedoc::PutScopeNotes(doc, entries, now); });
}

void NoteSharing::SettleShared(const std::vector<vsync::NoteID>& notes,
                               const vsync::ScopeID& scope) const {
  MarkSigningScopes(notes);
  for (const vsync::NoteID& note : notes) ShareNoteAssets(note, scope);
}

void NoteSharing::MarkSigningScopes(const std::vector<vsync::NoteID>& notes) const {
  if (notes.empty()) return;
  Carriers& carriers = SharedScopes::Of(vault_)->carriers();
  const vsync::ScopeID home = vault_.VaultId();
  // Turns "note to scopes" into "scope to notes", so that each scope's document is edited once
  // however many notes are marked. With carriers A and B and A as signer, A's list gets the note
  // with false and B's gets it with true.
  std::map<vsync::ScopeID, std::vector<Mark>> marks;
  for (const vsync::NoteID& note : notes) {
    const std::vector<vsync::ScopeID> carrying = carriers.ScopesCarrying(note);
    // With a single carrier there is no choice of signer to record.
    if (carrying.size() < 2) continue;
    const vsync::ScopeID signer = membership::SigningScopeOfNote(home, carrying);
    for (const vsync::ScopeID& s : carrying) marks[s].push_back({base::Hex(note), s != signer});
  }
  for (const auto& entry : marks) {
    const std::vector<Mark>& list = entry.second;
    const vsync::ScopeID& scope = entry.first;
    auto edited = membership::ScopeRegistry::Of(vault_)->EditScope(
        scope, [&list](crdt::Doc& doc) -> base::Result<bool> {
          bool changed = false;
          for (const Mark& m : list) {
            TAVRY_ASSIGN_OR_RETURN(bool wrote,
                                   notedoc::SetNoteSignedElsewhere(doc, m.note_hex, m.elsewhere));
            // The mark is written before this line, so a true value from an earlier note never
            // causes a later one to be skipped.
            changed = changed || wrote;
          }
          return changed;
        });
    // A scope that fails is logged and the loop goes on, so the other scopes still get their
    // marks.
    if (!edited.ok()) {
      base::Logf("[scopes] marking {} note(s) in scope {}: {}", list.size(),
                 membership::HexScope(scope), edited.error().Text());
    }
  }
}

void NoteSharing::ShareNoteAssets(const vsync::NoteID& note, const vsync::ScopeID& scope) const {
  const std::optional<std::string> path = vault_.notes().NotePath(note);
  if (!path) return;
  // Has to come before the document is loaded: AssetTarget does not accept a plain path such as
  // assets/p.png, and content read earlier could miss the references that the import brings in.
  if (reconcile::Counted imported = vault_.assets().ImportNoteAssets(*path); !imported.error.ok()) {
    base::Logf("[assets] importing what {} embeds: {}", *path, imported.error.error().Text());
    return;
  }
  auto doc = reconcile::ScopeStore::Of(vault_).Load(note);
  if (!doc.ok()) return;
  auto content = reconcile::ContentOfDoc(*doc);
  if (!content.ok()) return;
  const std::string text =
      reconcile::RefText(content->body, content->board ? &*content->board : nullptr);
  const int64_t now = base::NowUnixMillis();
  const KeyHandover keys(vault_);
  const std::string note_hex = base::Hex(note);
  // Just the Markdown link patterns are searched, so a reference inside an HTML href, as in a
  // whiteboard's image, is not carried.
  for (const std::string& target : vault::TargetsIn(text, vault::TargetPatterns::kMarkdown)) {
    const std::optional<vsync::Hash32> ref = AssetTarget(target);
    if (!ref) continue;
    // One attachment that cannot be carried does not stop the ones after it.
    if (auto carried = keys.CarryAsset(note_hex, now, *ref, scope); !carried.ok()) {
      base::Logf("[assets] carrying {} into scope {}: {}", base::Hex(*ref),
                 membership::HexScope(scope), carried.error().Text());
    }
  }
}

}  // namespace tavry::sharing
