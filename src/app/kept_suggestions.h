// The suggestions this device kept in its state file "state/suggestions.json" ({"version": 1,
// "suggestions": [...]}, one record per suggestion) before notes carried them, moved once into
// their notes' documents.
//
//   MovedSuggestions moved = MoveKeptSuggestions(vault.suggestions(), root + "/.tavry", seal);
//
// Each open record whose note still rebuilds at the record's base is filed into the note under
// the record's thread id, as this person; one already filed is left as it is, so a move cut short
// is taken up again at the next opening. The file goes only once every open record was filed: a
// record that cannot be filed (its base gone, its note gone) keeps the file, and nothing it holds
// is lost. A file that does not read, or is sealed to a key this device lacks, is left alone.
//
// Thread safety: call once the vault has settled; the notes' own locks order the writes.
#ifndef TAVRY_APP_KEPT_SUGGESTIONS_H_
#define TAVRY_APP_KEPT_SUGGESTIONS_H_

#include <cstdint>
#include <string>

#include "localsettings/localsettings.h"

namespace tavry::reconcile {
class SuggestedEdits;
}  // namespace tavry::reconcile

namespace tavry::app {

struct MovedSuggestions {
  int64_t filed = 0;     // open records now threads of their notes (also those filed before)
  int64_t left = 0;      // open records that could not be filed
  bool removed = false;  // the file is gone
};

// `seal` null reads the file plain.
MovedSuggestions MoveKeptSuggestions(reconcile::SuggestedEdits& into, const std::string& hidden_dir,
                                     localsettings::Sealer* seal);

}  // namespace tavry::app

#endif  // TAVRY_APP_KEPT_SUGGESTIONS_H_
