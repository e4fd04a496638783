// The notes, attachments and folders a scope holds, as its manifest records them: per note why it
// is held (reasons), when it was added and removed, its folder, key generation, owner tag and
// whether its changes are signed under another scope; per shared folder when it was shared.
//
//   for (const auto& [hex, n] : ScopeNotes(doc)) if (n.LiveVia("direct")) ...
//   std::map<std::string, FolderGrant> shared = ScopeFolders(doc);
//
// Stored under `notes` / <note hex> as `addedAt`, `removedAt`, `via` (reason to 0 while it holds,
// else when it was withdrawn), `kind` ("asset" for an attachment), `folder` (a stamped folder id,
// stamped.h), `gen`, `owner`, `base`, `frontier` and `signedElsewhere`; and under `folders` /
// <folder hex> as `addedAt`, `by`, `sig`, `removedAt`, `removedBy` and `removalSig`. Reasons are
// the callers' texts: "direct", "folder:<folder hex>", "created", "asset:<digest hex>". An entry
// written before reasons existed has no `via` and counts as held for "direct" while it is live.
//
// Readers visit every concurrent copy of every map, winner first, fold them into one record per
// note and never fail.
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_NOTEDOC_MANIFEST_SCOPE_NOTES_H_
#define TAVRY_NOTEDOC_MANIFEST_SCOPE_NOTES_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notedoc/manifest/values.h"

namespace tavry::notedoc {

inline constexpr std::string_view kDirectReason = "direct";
// A note made in a folder whose notes the scope owns, claimed before its first chunk.
inline constexpr std::string_view kCreatedReason = "created";
inline constexpr std::string_view kAssetReasonPrefix = "asset:";

// Reason to 0 while it holds, else when it was withdrawn.
using ReasonMap = std::map<std::string, int64_t, std::less<>>;

struct ScopeNote {
  int64_t added_at = 0;
  int64_t removed_at = 0;
  std::optional<ReasonMap> via;  // none: the entry records no reason at all
  std::string kind;
  std::string folder;  // the folder id without its stamp; empty for the top level

  // Never removed, or added again after its removal.
  bool Live() const { return removed_at < added_at; }
  // Without recorded reasons only "direct" holds, and only while the entry is live.
  bool LiveVia(std::string_view reason) const;
  // The reasons that hold, in byte order.
  std::vector<std::string> Reasons() const;
  bool IsAsset() const { return kind == "asset"; }
  friend bool operator==(const ScopeNote&, const ScopeNote&) = default;
};

struct FolderGrant {
  int64_t added_at = 0;
  int64_t removed_at = 0;
  // Who granted it and their signature over the grant, from the copy that set `added_at`.
  std::string by{};
  ByteString sig{};
  // Who withdrew it and their signature over the withdrawal, from the copy that set
  // `removed_at`.
  std::string removed_by{};
  ByteString removal_sig{};
  bool Live() const { return removed_at < added_at; }
  friend bool operator==(const FolderGrant&, const FolderGrant&) = default;
};

// Note hex to its record, removed ones included. Across copies the times and each reason keep
// the highest value (a withdrawal concurrent with a re-add wins), the folder the latest stamp,
// and the kind the last non-empty one read.
std::map<std::string, ScopeNote> ScopeNotes(const Reader& r);
// Note hex to the highest key generation written, when above 0.
std::map<std::string, int64_t> NoteGenerations(const Reader& r);
// Note hex to the owner tag; a later copy's non-empty value replaces an earlier one.
std::map<std::string, ByteString> NoteOwners(const Reader& r);
// The notes whose `signedElsewhere` wins as true in any copy.
std::map<std::string, bool> NotesSignedElsewhere(const Reader& r);
// Folder hex to its grant, each time the highest over the copies, each signer and signature
// beside the time it signs.
std::map<std::string, FolderGrant> ScopeFolders(const Reader& r);

// ScopeNotes with each folder still stamped, for the writers that stamp over it.
std::map<std::string, ScopeNote> StampedScopeNotes(const Reader& r);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_SCOPE_NOTES_H_
