// History bases: where a note's history starts, in a scope (beside the note's entry under
// `notes`) and, in the home manifest, per home key generation after a rotation.
//
//   SetHomeBases(home, gen, bases).value();       // notes already based keep theirs
//   if (every_note_based) SetHomeBasesDone(home, gen).value();
//   ResetHomeBase(home, gen, note_hex, base_hex, FormatFrontier(heads)).value();   // a cut
//
// Stored as `base` (64 hex digits naming the base snapshot) and `frontier` (the heads it covers,
// FormatFrontier's text) in `notes` / <note hex>, and in `homeBases` / <generation> /
// <note hex>; `homeBasesDone` / <generation> is true once the generation is complete.
// Generations are decimal 0..65535; other keys are skipped on reading.
//
// Readers visit every concurrent copy, winner first; base and frontier always come from the same
// copy. Writers commit "scope.membership" once when they change something.
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_NOTEDOC_MANIFEST_BASES_H_
#define TAVRY_NOTEDOC_MANIFEST_BASES_H_

#include <cstdint>
#include <map>
#include <string>

#include "notedoc/manifest/values.h"

namespace tavry::notedoc {

struct ScopeBase {
  std::string base;      // 64 lower-case hex digits; empty: unknown
  std::string frontier;  // FormatFrontier's text
  bool Known() const { return !base.empty(); }
  friend bool operator==(const ScopeBase&, const ScopeBase&) = default;
};

using NoteBaseMap = std::map<std::string, ScopeBase>;

// Held notes with a recorded base; a later copy with a base replaces an earlier one.
NoteBaseMap NoteBases(const Reader& r);
// Generation to note hex to its base, bases that are empty left out.
std::map<uint16_t, NoteBaseMap> HomeBases(const Reader& r);
// The same for one generation alone, without reading the others'.
NoteBaseMap HomeBasesAt(const Reader& r, uint16_t gen);
// Records the known bases of the notes that have none at `gen`; recorded ones are never
// overwritten here. One commit for all.
base::Result<bool> SetHomeBases(Doc& doc, uint16_t gen, const NoteBaseMap& bases);
// True when any copy's winning value for `gen` is the boolean true.
bool HomeBasesDone(const Reader& r, uint16_t gen);
base::Result<bool> SetHomeBasesDone(Doc& doc, uint16_t gen);
// Replaces one note's base at `gen`; false for an empty base or the recorded pair.
base::Result<bool> ResetHomeBase(Doc& doc, uint16_t gen, const std::string& note,
                                 const std::string& base, const std::string& frontier);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_BASES_H_
