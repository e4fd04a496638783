// The reserved document ids of a vault and the predicates over note ids.
//
// Reserved ids begin F0 1D E4. Fixed ids (F0 1D E4 00, eleven zero bytes, one number 01..04) name
// the folder registry, folder events, vault settings and home manifest. Tagged ids (F0 1D E4 01,
// a four-letter tag, eight owner bytes) name a scope's documents, person documents and share-link
// envelopes; their first eight bytes alone decide the kind. The all-zero id is the vault's purge
// log. Everything here is a pure function of the bytes.
#ifndef TAVRY_VSYNC_IDS_NOTE_IDS_H_
#define TAVRY_VSYNC_IDS_NOTE_IDS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vsync/ids/ids.h"

namespace tavry::vsync {

using Heads = std::vector<Hash32>;
using ChunkKind = uint8_t;

inline constexpr ChunkKind kKindChange = 1;
inline constexpr ChunkKind kKindChangeOld = 2;  // read like kind 1, never written
inline constexpr ChunkKind kKindSnapshot = 3;
inline constexpr ChunkKind kKindProjection = 4;
inline constexpr ChunkKind kKindAssetPiece = 5;
inline constexpr ChunkKind kKindAssetManifest = 6;
inline constexpr ChunkKind kKindVectors = 7;

inline constexpr NoteID kMetaNoteID{};
inline constexpr NoteID kFolderRegistryID = {0xF0, 0x1D, 0xE4, 0, 0, 0, 0, 0,
                                             0,    0,    0,    0, 0, 0, 0, 1};
inline constexpr NoteID kFolderEventsID = {0xF0, 0x1D, 0xE4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
inline constexpr NoteID kVaultSettingsID = {0xF0, 0x1D, 0xE4, 0, 0, 0, 0, 0,
                                            0,    0,    0,    0, 0, 0, 0, 3};
inline constexpr NoteID kHomeManifestID = {0xF0, 0x1D, 0xE4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4};

// A chunk key with an all-zero hash names the note's snapshot slot.
inline bool IsSnapshot(const ChunkKey& key) { return IsZero(key.hash); }
inline bool operator==(const ChunkKey& a, const ChunkKey& b) {
  return a.note == b.note && a.hash == b.hash;
}
inline bool operator<(const ChunkKey& a, const ChunkKey& b) {
  return a.note != b.note ? a.note < b.note : a.hash < b.hash;
}

// 32 lower-case hex digits.
std::string NoteHex(const NoteID& note);
// The first four bytes as 8 lower-case hex digits, as messages show ids and hashes.
std::string ShortHex(base::ByteSpan id);

bool IsMeta(const NoteID& note);
bool IsPurgeLog(const NoteID& note);  // the meta id, or tag "PURG"
bool IsScopeManifest(const NoteID& note);
// The home manifest or a scope manifest: the documents that say who belongs.
bool IsMembershipDoc(const NoteID& note);
bool IsScopeProfiles(const NoteID& note);
bool IsScopePurges(const NoteID& note);
bool IsScopeDerived(const NoteID& note);
bool IsScopeDoc(const NoteID& note);  // any of the four scope tags
bool IsPersonDoc(const NoteID& note);
// The meta id, a fixed id (all 16 bytes), or any of the six tags.
bool IsReserved(const NoteID& note);

NoteID ManifestID(const ScopeID& scope);
NoteID ProfilesID(const ScopeID& scope);
NoteID PurgeID(const ScopeID& scope);
NoteID DerivedID(const ScopeID& scope);
// The person document of a 16-byte user id.
NoteID PersonDocID(const std::array<uint8_t, 16>& user);

// Exactly 32 hex digits of either case; nothing otherwise.
std::optional<NoteID> ParseNoteIDHex(std::string_view text);

// A short readable name of the note for log lines ("the vault settings", "note 1a2b3c4d").
std::string DescribeNote(const NoteID& note);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_IDS_NOTE_IDS_H_
