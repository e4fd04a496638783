// The attachments a note uses, recorded in its own document, and the content derived from
// attachments, kept per sharing scope.
//
//   std::vector<std::string> used = AssetDigestsIn(body);    // 64-hex digests, first use first
//   RecordNoteAssets(doc, {{digest, now}}, doc.Heads());      // "assets"
//   BodyAt(doc, old_heads).value();                           // the body as it stood then
//
// A note's root "assets" maps a digest to the earliest time it was seen in use (entries are only
// added); "assetsThrough" holds the heads the record was computed through, as sorted hex joined by
// spaces. A scope's derived-content document maps a digest under root "assets" to {"text", "by",
// "thumb"}, committed as "scope.derived".
#ifndef TAVRY_NOTEDOC_ASSETS_H_
#define TAVRY_NOTEDOC_ASSETS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "notedoc/containers.h"

namespace tavry::notedoc {

// The digests of "tavry-asset:" references in the text, each once, in order of first appearance.
std::vector<std::string> AssetDigestsIn(std::string_view text);

// Digest to the smallest positive time over every copy and value; the first value read when none
// is positive.
std::map<std::string, int64_t> NoteAssets(const Reader& r);
// The heads "assetsThrough" names; nullopt when absent, not a string, or any field is not 32
// bytes of hex.
std::optional<std::vector<crdt::ChangeHash>> NoteAssetsThrough(const Reader& r);
// Adds the digests not yet recorded and, when `through` is given, the heads; "assets" when it
// wrote.
base::Result<bool> RecordNoteAssets(Doc& doc, const std::map<std::string, int64_t>& assets,
                                    const std::optional<std::vector<crdt::ChangeHash>>& through);
// Copies the record (without heads) into a note being made; no commit.
base::Result<void> CopyNoteAssets(Doc& target, const Reader& source);
// The body as it stood at `heads`. Errors: ErrNotFound when there was no body then; those of
// the reads at heads.
base::Result<std::string> BodyAt(const Doc& doc, const std::vector<crdt::ChangeHash>& heads);

struct Derived {
  std::string text, by, thumb;

  friend bool operator==(const Derived&, const Derived&) = default;
};

// Digest to its derived entry; each field the first non-empty value over the copies.
std::map<std::string, Derived> DerivedEntries(const Reader& r);
// Writes the wanted fields that are not empty and differ; an empty field never clears one.
base::Result<bool> SetDerived(Doc& doc, const std::map<std::string, Derived>& entries);
// Removes the digests' entries from every copy.
base::Result<bool> RemoveDerived(Doc& doc, const std::vector<std::string>& digests);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_ASSETS_H_
