// The doctor's repair steps for a note's beginning and starting point: stored bases taken up
// again, heavy histories cut and missing starting points recorded.
#include <string>

#include "base/log.h"
#include "i18n/i18n.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/repair_steps.h"
#include "reconcile/engine/engine.h"

namespace tavry::reconcile {

// The order matters: the stored bases are taken up first, then the live copy made without them is
// dropped, and only then are incoming changes applied. An error in the last step leaves the bases
// taken up.
base::Result<int> RepairSteps::TakeUpBases(const vsync::NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(int taken, cx_.docs->cuts().ReadoptBases(note));
  cx_.engine->live().DropLive(note);
  TAVRY_RETURN_IF_ERROR(cx_.engine->incoming().ApplyIncoming(note));
  return taken;
}

std::vector<RepairFailure> RepairSteps::RepairUnread(const std::vector<vsync::NoteID>& notes) {
  std::vector<RepairFailure> failures;
  for (const vsync::NoteID& note : notes) {
    auto taken = TakeUpBases(note);
    if (!taken.ok()) {
      // The path stays empty and the text names the note by its short id, because a note whose
      // beginning cannot be read may have no known path.
      failures.push_back({"", i18n::Tr("the beginning of note %s could not be read again: %v",
                                       {vsync::ShortHex(note), taken.error()})});
      continue;
    }
    // PathOf is asked only after the bases are taken up, when the note can be read.
    base::Log(i18n::Tr(
        "[doctor] note %x: its beginning was stored and not read; %d base(s) taken up again, it "
        "reads as %q",
        {IDLead(note), *taken, PathOf(note)}));
  }
  return failures;
}

// Fetching is tried first because it loses no history; a cut is requested only for notes that
// still have holes afterwards.
std::vector<RepairFailure> RepairSteps::RepairHoles(const std::vector<vsync::NoteID>& notes,
                                                    const CutRequest& request_cut) {
  std::vector<RepairFailure> failures;
  for (const vsync::NoteID& note : notes) {
    auto fetched = vault_.history().FetchHoles(note);
    // A fetch error is not a failure of the step: it is logged, except for ErrHistoryAtNode, and
    // the check for holes below decides what happens next.
    if (fetched.ok() && *fetched > 0) {
      base::Log(i18n::Tr("[doctor] note %x: %d missing change(s) fetched from the node",
                         {IDLead(note), *fetched}));
    } else if (!fetched.ok() && !base::Is(fetched.error(), ErrHistoryAtNode)) {
      base::Log(i18n::Tr("[doctor] fetching note %x's missing history from the node: %v",
                         {IDLead(note), fetched.error()}));
    }
    // Checked again whatever the fetch returned: with three changes missing and two fetched, one
    // hole remains and the note goes on to the cut.
    if (cx_.docs->thinning().HistoryHoles(note).empty()) continue;
    auto made = request_cut("holes", note);
    if (!made.ok()) {
      failures.push_back({PathOf(note), i18n::Tr("the missing changes are held nowhere, and the "
                                                 "note's history could not be cut at its current "
                                                 "state: %v",
                                                 {made.error()})});
      continue;
    }
    if (!*made) continue;  // owed: the request said so itself
    // Reached only when the cut was really made, so an owed cut announces no local commit.
    cx_.cloud.NotifyLocalCommit(note);
    base::Log(i18n::Tr(
        "[doctor] note %x: missing changes held nowhere; its history is cut at its current state",
        {IDLead(note)}));
  }
  return failures;
}

// The request has three outcomes: an error becomes a failure with the note's path, false is passed
// over, and true is announced to the cloud and logged. One note's failure does not stop the
// others.
std::vector<RepairFailure> RepairSteps::RepairHeavy(const std::vector<vsync::NoteID>& notes,
                                                    const CutRequest& request_cut) {
  std::vector<RepairFailure> failures;
  for (const vsync::NoteID& note : notes) {
    const std::string rel = PathOf(note);
    auto made = request_cut("heavy", note);
    if (!made.ok()) {
      failures.push_back(
          {rel, i18n::Tr("the history could not be begun again at its current state: %v",
                         {made.error()})});
      continue;
    }
    if (!*made) continue;  // owed: the request said so itself
    cx_.cloud.NotifyLocalCommit(note);
    base::Log(i18n::Tr(
        "[doctor] note %x: its saved history had grown heavy; the history is cut at its current "
        "state",
        {IDLead(note)}));
  }
  return failures;
}

// Success leaves no log line here; a failure is returned with its path and the loop goes on.
std::vector<RepairFailure> RepairSteps::RepairUnbased(const std::vector<vsync::NoteID>& notes) {
  std::vector<RepairFailure> failures;
  for (const vsync::NoteID& note : notes) {
    if (auto based = vault_.history().BaseNote(note); !based.ok()) {
      failures.push_back(
          {PathOf(note),
           i18n::Tr("no starting point could be recorded for this note: %v", {based.error()})});
    }
  }
  return failures;
}

// Nothing is rebuilt here: the stored projection is dropped and the note's record is marked so
// that a later refresh derives both.
void RepairSteps::RepairProjections(const std::vector<vsync::NoteID>& notes) {
  for (const vsync::NoteID& note : notes) {
    cx_.engine->projections().Drop(note);
    std::optional<NoteRecord> rec = cx_.states.Get(note);
    // A note without a record has nothing to mark; dropping its projection is all that happens.
    if (!rec) continue;
    // Without its stamp the record is derived again, and the projection written with it, by the
    // next refresh of the note records: the close's at the latest.
    rec->projected = false;
    rec->stamp = {};
    // rec is a copy, so the cleared fields take effect only once it is set back.
    cx_.states.Set(note, *std::move(rec));
  }
}

}  // namespace tavry::reconcile
