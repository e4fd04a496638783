// Taking back what an agent's run did, note by note, as the person: text and property changes
// reversed, moved and renamed notes put back in their folder under their name, created notes
// trashed and trashed ones restored. Every change made carries a provenance naming the run.
//
//   std::vector<RevertedNote> out = RevertRunNotes(c, app, run, "");   // the whole run
//
// Thread safety: each note is reverted holding its editor turn; agents may write meanwhile, and
// their newer changes stay.
#ifndef TAVRY_TAVRY_SERVICE_AGENTS_RUN_REVERT_H_
#define TAVRY_TAVRY_SERVICE_AGENTS_RUN_REVERT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agentdoor/run.h"
#include "app/app.h"
#include "base/json_writer.h"
#include "base/result.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry {

struct RevertedNote {
  std::string path;
  std::string result;  // "reverted", "partly", "unchanged", "trashed", "restored" or "error"
  int64_t skipped = 0;
  std::string error;
};
void WriteJson(base::JsonWriter& w, const RevertedNote& n);

// The run's notes from its last to its first (only the note `note` when not empty), each
// reverted as the person through `app`. One outcome per note handled, in that order; a note's
// failure is its outcome "error", and the others are still handled.
std::vector<RevertedNote> RevertRunNotes(reconcile::Coordinator& c, const app::App& app,
                                         const agentdoor::Run& run, std::string_view note);

// Moves the note at `current` into the folder of `former` and renames it to `former`'s name;
// the note's path after each step that was needed. On an error, `current` is left as it was.
base::Result<std::string> MoveBack(const app::App& app, const std::string& current,
                                   const std::string& former);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_AGENTS_RUN_REVERT_H_
