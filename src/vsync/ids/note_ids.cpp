/*
 * Sorts 16-byte note ids into kinds by their bytes, builds the ids of scope and person documents,
 * and turns ids into text and back. Tagged kinds are tested through HasTag, while fixed ids are
 * compared whole. ScopeDoc and PersonDocID write the same prefix layout that HasTag looks for, so
 * the two sides must change together.
 */
#include "vsync/ids/note_ids.h"

#include <algorithm>

#include "base/crypto.h"
#include "base/hex_digit.h"

namespace tavry::vsync {
namespace {

constexpr uint8_t kReserved[3] = {0xF0, 0x1D, 0xE4};
constexpr std::string_view kTags[] = {"SCPE", "PROF", "PURG", "DERV", "ENVL", "PERS"};

// Bytes 0 to 2 must be the reserved prefix, byte 3 must be 01 and bytes 4 to 7 the tag: "SCPE"
// matches F0 1D E4 01 53 43 50 45. The last eight bytes are not looked at.
bool HasTag(const NoteID& note, std::string_view tag) {
  return std::equal(std::begin(kReserved), std::end(kReserved), note.begin()) && note[3] == 0x01 &&
         std::equal(tag.begin(), tag.end(), note.begin() + 4);
}

bool IsFixed(const NoteID& note) {
  for (const NoteID* fixed :
       {&kFolderRegistryID, &kFolderEventsID, &kVaultSettingsID, &kHomeManifestID}) {
    if (note == *fixed) return true;
  }
  return false;
}

// `kind` indexes kScopeDocKinds, so that table's order must stay in step with the 0 to 3 passed by
// ManifestID, ProfilesID, PurgeID and DerivedID.
NoteID ScopeDoc(size_t kind, const ScopeID& scope) {
  const ScopeDocKind& k = kScopeDocKinds[kind];
  return ScopeDocID(k.label, scope, ScopeDocPrefix(k.tag));
}

}  // namespace

std::string NoteHex(const NoteID& note) { return base::Hex(note); }

std::string ShortHex(base::ByteSpan id) {
  // An id shorter than four bytes is shown whole, since first() may not ask for more than the span
  // holds.
  return base::Hex(id.first(std::min<size_t>(4, id.size())));
}

bool IsMeta(const NoteID& note) { return IsZero(note); }
bool IsPurgeLog(const NoteID& note) { return IsMeta(note) || HasTag(note, "PURG"); }
bool IsScopeManifest(const NoteID& note) { return HasTag(note, "SCPE"); }
bool IsMembershipDoc(const NoteID& note) {
  return note == kHomeManifestID || IsScopeManifest(note);
}
bool IsScopeProfiles(const NoteID& note) { return HasTag(note, "PROF"); }
bool IsScopePurges(const NoteID& note) { return HasTag(note, "PURG"); }
bool IsScopeDerived(const NoteID& note) { return HasTag(note, "DERV"); }
bool IsScopeDoc(const NoteID& note) {
  return std::any_of(std::begin(kScopeDocKinds), std::end(kScopeDocKinds),
                     [&](const ScopeDocKind& k) { return HasTag(note, k.tag); });
}
bool IsPersonDoc(const NoteID& note) { return HasTag(note, "PERS"); }

bool IsReserved(const NoteID& note) {
  if (IsMeta(note) || IsFixed(note)) return true;
  return std::any_of(std::begin(kTags), std::end(kTags),
                     [&](std::string_view tag) { return HasTag(note, tag); });
}

NoteID ManifestID(const ScopeID& scope) { return ScopeDoc(0, scope); }
NoteID ProfilesID(const ScopeID& scope) { return ScopeDoc(1, scope); }
NoteID PurgeID(const ScopeID& scope) { return ScopeDoc(2, scope); }
NoteID DerivedID(const ScopeID& scope) { return ScopeDoc(3, scope); }
NoteID PersonDocID(const std::array<uint8_t, 16>& user) {
  return ScopeDocID("tavry/person-doc", user, ScopeDocPrefix("PERS"));
}

std::optional<NoteID> ParseNoteIDHex(std::string_view text) {
  if (text.size() != 32) return std::nullopt;
  // Without an allocation: folder and scope passes parse every note id of a vault.
  NoteID id{};
  for (size_t i = 0; i < id.size(); ++i) {
    const int hi = base::HexDigitValue(text[2 * i]), lo = base::HexDigitValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Both digits are 0 to 15 by now: "1D" gives 1 << 4 | 13 = 29.
    id[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return id;
}

std::string DescribeNote(const NoteID& note) {
  if (note == kHomeManifestID) return "the home manifest";
  if (note == kFolderRegistryID) return "the folder registry";
  if (note == kVaultSettingsID) return "the vault settings";
  if (note == kFolderEventsID) return "the folder events";
  // ScopeDocID fills these bytes from a digest of label and scope, so the digits shown are not the
  // start of the scope's own id.
  std::string owner = base::Hex(base::ByteSpan(note).subspan(8, 4));
  if (IsScopeManifest(note)) return "a scope manifest " + owner;
  if (IsScopeProfiles(note)) return "a scope's profiles " + owner;
  if (IsScopeDerived(note)) return "a scope's derived document " + owner;
  // Also catches the all-zero id, which would otherwise read as "note 00000000".
  if (IsPurgeLog(note)) return "a purge log";
  return "note " + ShortHex(note);
}

}  // namespace tavry::vsync
