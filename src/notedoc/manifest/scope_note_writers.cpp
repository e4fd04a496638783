/*
 * Changes the notes and folder grants of a scope: who holds them, and the attributes stored beside
 * them. Writers read the folded state first, return early when it already says what is asked, and
 * then put and commit inside Settle. Holding and withdrawing work per reason, and a note is
 * removed only when its last reason goes. Times pass through HoldTime and WithdrawTime, so that a
 * change takes effect even when the caller's clock is behind.
 */
#include "notedoc/manifest/scope_note_writers.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "notedoc/manifest/scope_note_entry.h"
#include "notedoc/manifest/scope_notes.h"
#include "notedoc/manifest/stamped.h"

namespace tavry::notedoc {

namespace {

constexpr int64_t kMaxNoteGeneration = 65535;

// The pointer leads into the caller's map, so callers keep that map in a named local for as long
// as they use the result.
const ScopeNote* Find(const std::map<std::string, ScopeNote>& notes, const std::string& hex) {
  auto it = notes.find(hex);
  return it == notes.end() ? nullptr : &it->second;
}

// Puts one scalar into the note's entry map and commits.
base::Result<bool> PutInEntry(Doc& doc, std::string_view root, const std::string& hex,
                              std::string_view key, crdt::ScalarValue value) {
  return Settle(doc, [&]() -> base::Result<bool> {
    TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTargetAt(doc, {root, hex}));
    doc.Put(entry, key, std::move(value));
    CommitMembership(doc);
    return true;
  }());
}

}  // namespace

base::Result<bool> AddScopeNoteVia(Doc& doc, const std::string& note, const std::string& reason,
                                   int64_t at) {
  const std::map<std::string, ScopeNote> notes = ScopeNotes(doc);
  const ScopeNote* was = Find(notes, note);
  // A note that was withdrawn, or is held only for other reasons, passes this check and gets the
  // new reason.
  if (was && was->LiveVia(reason)) return false;
  return Settle(doc, [&]() -> base::Result<bool> {
    TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTargetAt(doc, {"notes", note}));
    TAVRY_RETURN_IF_ERROR(HoldVia(doc, entry, was, reason, at));
    CommitMembership(doc);
    return true;
  }());
}

base::Result<Withdrawal> RemoveScopeNoteVia(Doc& doc, const std::string& note,
                                            const std::string& reason, int64_t at) {
  const std::map<std::string, ScopeNote> notes = ScopeNotes(doc);
  const ScopeNote* was = Find(notes, note);
  if (!was || !was->Live() || !was->LiveVia(reason)) return Withdrawal{};
  // A live note without recorded reasons counts as held directly, so withdrawing "direct" from it
  // finds that reason.
  const ReasonMap reasons = was->via.value_or(ReasonMap{{std::string(kDirectReason), 0}});
  // A time of 0 marks a reason that still holds. With {direct: 0, x: 0}, withdrawing x is not the
  // last; with {direct: 0, x: 12}, withdrawing direct is.
  const bool last = std::none_of(reasons.begin(), reasons.end(), [&](const auto& kv) {
    return kv.first != reason && kv.second == 0;
  });
  return Settle(doc, [&]() -> base::Result<Withdrawal> {
    TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTargetAt(doc, {"notes", note}));
    TAVRY_ASSIGN_OR_RETURN(MapObjResult via, MapObj(doc, entry, "via", true));
    // Writes the implicit reason down before `via` gains other keys. It must come before the next
    // put to `via`, which replaces this 0 when the withdrawn reason is "direct" itself.
    if (!was->via) doc.Put(via.obj, kDirectReason, crdt::NewInt(0));
    // With `at` 5 and an added time of 9 this gives 9, and since 9 < 9 is false the note is no
    // longer live.
    const int64_t when = WithdrawTime(at, was->added_at);
    doc.Put(via.obj, reason, crdt::NewInt(when));
    if (last) doc.Put(entry, "removedAt", crdt::NewInt(when));
    CommitMembership(doc);
    return Withdrawal{.removed = last, .changed = true};
  }());
}

base::Result<bool> AddScopeAsset(Doc& doc, const std::string& note, const std::string& digest,
                                 int64_t at) {
  TAVRY_ASSIGN_OR_RETURN(bool held,
                         AddScopeNoteVia(doc, note, std::string(kAssetReasonPrefix) + digest, at));
  // Read again because the call above may just have created the entry or changed it.
  const std::map<std::string, ScopeNote> notes = ScopeNotes(doc);
  const ScopeNote* now = Find(notes, note);
  // When the kind is already right, the answer is whether the reason was new; otherwise the kind
  // is written in a second commit and the result is true even if the reason was held before.
  if (now && now->IsAsset()) return held;
  TAVRY_RETURN_IF_ERROR(PutInEntry(doc, "notes", note, "kind", crdt::NewStr("asset")));
  return true;
}

base::Result<bool> RemoveAssetReasons(Doc& doc, const std::string& digest, int64_t at) {
  const std::string reason = std::string(kAssetReasonPrefix) + digest;
  // The ids are collected first, so that the withdrawals below do not change the document while
  // its notes are being walked.
  std::vector<std::string> holders;
  for (const auto& [hex, n] : ScopeNotes(doc)) {
    if (n.IsAsset() && n.LiveVia(reason)) holders.push_back(hex);
  }
  bool changed = false;
  for (const std::string& hex : holders) {
    // Each withdrawal commits on its own, so an error on a later note leaves the earlier ones in
    // place.
    TAVRY_ASSIGN_OR_RETURN(Withdrawal w, RemoveScopeNoteVia(doc, hex, reason, at));
    changed = changed || w.changed;
  }
  return changed;
}

base::Result<bool> SetScopeNoteFolders(Doc& doc, const std::map<std::string, std::string>& folders,
                                       int64_t at) {
  if (folders.empty()) return false;
  // This reading keeps the stamp in front of the folder, which NextStamp needs to choose the
  // following one.
  const std::map<std::string, ScopeNote> notes = StampedScopeNotes(doc);
  return Settle(doc, [&]() -> base::Result<bool> {
    bool changed = false;
    // The map is in byte order of the note ids already.
    for (const auto& [hex, folder] : folders) {
      const ScopeNote* n = Find(notes, hex);
      // Compares the folder without its stamp, so a newer time alone causes no write. Ids that are
      // not in the scope are skipped rather than created.
      if (!n || SplitStamped(n->folder).second == folder) continue;
      TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTargetAt(doc, {"notes", hex}));
      doc.Put(entry, "folder", crdt::NewStr(Stamp(NextStamp(at, n->folder), folder)));
      changed = true;
    }
    // One commit covers the whole batch, and a batch that changes nothing makes none.
    if (changed) CommitMembership(doc);
    return changed;
  }());
}

base::Result<int64_t> BumpNoteGeneration(Doc& doc, const std::string& note) {
  const std::map<std::string, int64_t> gens = NoteGenerations(doc);
  auto it = gens.find(note);
  // A note without a recorded generation counts as 0 and gets 1; at 65535 the next would be 65536,
  // which is refused before anything is put.
  const int64_t next = (it == gens.end() ? 0 : it->second) + 1;
  if (next > kMaxNoteGeneration) {
    return base::Error::New(fmt::format("notedoc: note {} has no key generation left", note));
  }
  TAVRY_RETURN_IF_ERROR(PutInEntry(doc, "notes", note, "gen", crdt::NewInt(next)));
  return next;
}

base::Result<bool> SetNoteOwner(Doc& doc, const std::string& note, const ByteString& owner) {
  if (owner.empty() || NoteOwners(doc).contains(note)) return false;
  return PutInEntry(doc, "notes", note, "owner", crdt::NewBytes(owner));
}

base::Result<bool> SetNoteSignedElsewhere(Doc& doc, const std::string& note, bool flag) {
  // A note that is not listed reads as false, so clearing a flag that was never set writes
  // nothing.
  if (NotesSignedElsewhere(doc).contains(note) == flag) return false;
  return PutInEntry(doc, "notes", note, "signedElsewhere", crdt::NewBool(flag));
}

base::Result<bool> AddScopeFolder(Doc& doc, const std::string& folder, int64_t at,
                                  const GrantSigner& sign) {
  const std::map<std::string, FolderGrant> grants = ScopeFolders(doc);
  auto it = grants.find(folder);
  if (it != grants.end() && it->second.Live()) return false;
  return Settle(doc, [&]() -> base::Result<bool> {
    TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTargetAt(doc, {"folders", folder}));
    // A folder granted for the first time has no removal to outdo, so 0 stands in and HoldTime
    // returns `at` unless that is negative.
    const int64_t removed = it == grants.end() ? 0 : it->second.removed_at;
    const int64_t added = HoldTime(at, removed);
    doc.Put(entry, "addedAt", crdt::NewInt(added));
    doc.Put(entry, "removedAt", crdt::NewInt(0));
    if (sign) {
      // Signs the adjusted time and not `at`, so the signature covers the same two values that are
      // put into the entry.
      const GrantSignature s = sign(added, 0);
      doc.Put(entry, "by", crdt::NewStr(s.by));
      doc.Put(entry, "sig", crdt::NewBytes(s.sig));
    }
    CommitMembership(doc);
    return true;
  }());
}

base::Result<bool> RemoveScopeFolder(Doc& doc, const std::string& folder, int64_t at,
                                     const GrantSigner& sign) {
  const std::map<std::string, FolderGrant> grants = ScopeFolders(doc);
  auto it = grants.find(folder);
  if (it == grants.end() || !it->second.Live()) return false;
  const int64_t added = it->second.added_at;
  const int64_t removed = WithdrawTime(at, added);
  if (!sign) return PutInEntry(doc, "folders", folder, "removedAt", crdt::NewInt(removed));
  return Settle(doc, [&]() -> base::Result<bool> {
    TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTargetAt(doc, {"folders", folder}));
    // The removal signature covers both times and goes under its own keys, which leaves the
    // grant's `by` and `sig` as they were.
    const GrantSignature s = sign(added, removed);
    doc.Put(entry, "removedAt", crdt::NewInt(removed));
    doc.Put(entry, "removedBy", crdt::NewStr(s.by));
    doc.Put(entry, "removalSig", crdt::NewBytes(s.sig));
    CommitMembership(doc);
    return true;
  }());
}

}  // namespace tavry::notedoc
