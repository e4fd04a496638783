// What an embed link shows: the whole target note, one heading's section, one block, or for a
// board or another file only its kind. Embeds answers it over one vault.
//
//   auto shown = vault->embeds().Transclusion("Projects/plan.md", "Goals#Q3");
//
// Thread safety: any thread; the note-body provider is copied out of the vault's provider slot
// and called with no vault lock held.
#ifndef TAVRY_VAULT_TRANSCLUDE_H_
#define TAVRY_VAULT_TRANSCLUDE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"

namespace tavry::vault {

struct Transcluded {
  bool found = false;
  std::string rel_path;
  std::string kind;     // "note", "heading", "block", "board", "other"
  std::string picture;  // filled by the front-end service for boards
  bool partial = false;
  bool trimmed = false;
  std::string markdown;
  std::string fragment;
  bool dangling = false;
  int64_t start = 0;  // code points of the note's text
  bool no_access = false;
  friend bool operator==(const Transcluded&, const Transcluded&) = default;
};
void WriteJson(base::JsonWriter& w, const Transcluded& t);

// Embeds inside shown embeds are asked for with the chain of notes being shown; a note already in
// the chain, or a chain this long, is answered with a marker instead of its text, so that a cycle
// of embeds ends.
inline constexpr size_t kMaxEmbedDepth = 8;
inline constexpr std::string_view kEmbedCycleMarker =
    "*(this embed repeats a note shown above it)*\n";
inline constexpr std::string_view kEmbedDepthMarker = "*(embeds nested too deeply to show)*\n";

// The optional part of a note-body provider that knows whether a note is held here sealed under a
// key this device lacks.
class NoteSealing {
 public:
  virtual ~NoteSealing() = default;
  virtual bool NoteSealedHere(const std::string& rel) = 0;
};

class Vault;

class Embeds {
 public:
  // `vault` owns the embeds and outlives them.
  explicit Embeds(const Vault& vault) : vault_(vault) {}
  Embeds(const Embeds&) = delete;
  Embeds& operator=(const Embeds&) = delete;

  // What the embed `target` in the note `from` shows. `showing`: the notes whose embeds are being
  // shown around this one, outermost first; a repeat or a chain of kMaxEmbedDepth gives a marker.
  // Fails only when the target note cannot be read (and is not sealed here).
  base::Result<Transcluded> Transclusion(std::string_view from, std::string_view target,
                                         const std::vector<std::string>& showing = {}) const;
  // Whether the note-body provider holds the note sealed under a key this device lacks.
  bool SealedHere(std::string_view rel) const;

 private:
  const Vault& vault_;
};

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_TRANSCLUDE_H_
