// The notes a scope carries, as its membership document records them: per note hex its record
// under `notes` (when it was added and removed, the reasons it is carried for, its kind and
// folder, the owner tag and key generation) and its sealed keys under `noteKeys`.
//
//   for (const auto& [hex, n] : ScopeNotes(doc)) if (n.Live()) ...
//   NoteKeys(doc)["00ff..."][PackGen(3, 1)];   // the sealed note key of that generation
//
// Concurrent copies of a map are read winner first; a key met in an earlier copy answers.
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_NOTEDOC_MANIFEST_SCOPE_NOTES_H_
#define TAVRY_NOTEDOC_MANIFEST_SCOPE_NOTES_H_

#include <cstdint>
#include <map>
#include <string>

#include "notedoc/manifest/values.h"

namespace tavry::notedoc {

struct ScopeNote {
  int64_t added_at = 0;
  int64_t removed_at = 0;
  std::map<std::string, int64_t> via;  // reason -> 0 while it holds, else when it was withdrawn
  std::string kind;                    // "asset" for an attachment
  std::string folder;
  // Never removed, or added again after its removal.
  bool Live() const { return removed_at < added_at; }
  bool Asset() const { return kind == "asset"; }
};

// Note hex to its record, removed ones included.
std::map<std::string, ScopeNote> ScopeNotes(const Reader& r);
// Note hex to combined generation to the sealed key; generations that are no 32-bit decimal
// number and empty keys are left out.
std::map<std::string, std::map<uint32_t, ByteString>> NoteKeys(const Reader& r);
// Note hex to the recorded owner tag bytes, when not empty.
std::map<std::string, ByteString> NoteOwners(const Reader& r);
// Note hex to the highest key generation written, when above 0.
std::map<std::string, int64_t> NoteGenerations(const Reader& r);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_SCOPE_NOTES_H_
