/*
 * Undoes a run by walking its notes backwards and choosing for each between trashing, restoring,
 * and reversing its text and then its place. RevertRunNotes opens the provenance scope and turns
 * failures into outcomes, RevertOne picks the case from the entry's flags and from whether the
 * note has a path now, and RevertChanged handles notes that are still there. Changes through the
 * app layer go out under the UI caller, and the direct text revert is preceded by a check for that
 * same caller.
 */
#include "tavry/service/agents/run_revert.h"

#include "app/rights.h"
#include "base/path.h"
#include "notefile/notefile.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "vsync/ids/note_ids.h"

namespace tavry {

void WriteJson(base::JsonWriter& w, const RevertedNote& n) {
  w.BeginObject();
  w.Field("path", n.path).Field("result", n.result);
  w.FieldUnlessEmpty("skipped", n.skipped).FieldUnlessEmpty("error", n.error);
  w.EndObject();
}

base::Result<std::string> MoveBack(const app::App& app, const std::string& current,
                                   const std::string& former) {
  const app::Caller me = app::UICaller();
  std::string path = current;
  const std::string folder(app::ParentFolder(former));
  // The folder comes first, and the rename then works from the path Move returned, not from
  // `current`. A step whose part already matches is skipped, so a note that is in place causes no
  // write.
  if (folder != app::ParentFolder(path)) {
    TAVRY_ASSIGN_OR_RETURN(path, app.Move(path, folder, me));
  }
  const std::string name = base::BasePath(former);
  if (name == base::BasePath(path)) return path;
  const size_t dot = name.rfind('.');
  // RenameNote is given the name without its last extension: "Plan.v2.md" is passed as "Plan.v2",
  // and a name without a dot is passed whole.
  return app.RenameNote(path, dot == std::string::npos ? name : name.substr(0, dot), me);
}

namespace {

// A changed note that still exists, at `current`.
base::Result<void> RevertChanged(reconcile::Coordinator& c, const app::App& app,
                                 const agentdoor::RunNote& entry, std::string current,
                                 RevertedNote& out) {
  out.path = current;
  reconcile::RevertResult counts;
  // Text is reversed only when the entry records a state on both sides; otherwise just the place
  // is looked at.
  if (!entry.before.empty() && !entry.after.empty()) {
    // Taking the run's text back is a write by the person, and needs the person's right to one.
    TAVRY_RETURN_IF_ERROR(app.Check("EditNote", app::Subject::Note(current), app::UICaller()));
    TAVRY_ASSIGN_OR_RETURN(counts, c.edits().RevertNote(current, entry.before, entry.after));
  }
  bool moved = false;
  // After the text step, because that one addresses the note by `current`, which a move would make
  // stale.
  if (!entry.from.empty() && entry.from != current) {
    TAVRY_ASSIGN_OR_RETURN(out.path, MoveBack(app, current, entry.from));
    moved = out.path != current;
  }
  out.skipped = counts.skipped;
  // Skipped changes decide first: a note that was also moved back is still "partly".
  if (out.skipped > 0) {
    out.result = "partly";
  } else {
    out.result = counts.reverted > 0 || moved ? "reverted" : "unchanged";
  }
  return base::Ok();
}

base::Result<void> RevertOne(reconcile::Coordinator& c, const app::App& app,
                             const agentdoor::RunNote& entry, const vsync::NoteID& id,
                             RevertedNote& out) {
  std::optional<std::string> now = c.notes().NotePath(id);
  out.result = "unchanged";
  // Tested before `trashed`, so a note the run both created and trashed is not restored: without a
  // path now it stays "unchanged".
  if (entry.created) {
    if (!now) return base::Ok();
    out.path = *now;
    TAVRY_RETURN_IF_ERROR(app.MoveToTrash(*now, app::UICaller()));
    out.result = "trashed";
    return base::Ok();
  }
  if (entry.trashed) {
    // Someone has already brought the note back, so there is nothing to restore.
    if (now) return base::Ok();
    TAVRY_ASSIGN_OR_RETURN(out.path, app.RestoreNote(id, app::UICaller()));
    out.result = "restored";
    return base::Ok();
  }
  if (!now) return base::Ok();
  return RevertChanged(c, app, entry, *now, out);
}

}  // namespace

std::vector<RevertedNote> RevertRunNotes(reconcile::Coordinator& c, const app::App& app,
                                         const agentdoor::Run& run, std::string_view note) {
  std::vector<RevertedNote> out;
  vsync::Provenance prov;
  prov.reverts = run.id;
  for (auto it = run.notes.rbegin(); it != run.notes.rend(); ++it) {
    const agentdoor::RunNote& entry = *it;
    if (!note.empty() && entry.id != note) continue;
    RevertedNote r;
    r.path = entry.path;
    std::optional<vsync::NoteID> id = vsync::ParseNoteIDHex(entry.id);
    if (!id) {
      r.result = "error";
      r.error = "no id";
      out.push_back(std::move(r));
      continue;
    }
    // RevertOne fills this copy as it goes. On an error it is replaced by `r`, which still has the
    // recorded path and none of the half-filled outcome.
    RevertedNote done = r;
    auto reverted = c.edits().WithProvenance(
        *id, prov, [&]() -> base::Result<void> { return RevertOne(c, app, entry, *id, done); });
    if (!reverted.ok()) {
      r.result = "error";
      r.error = reverted.error().Text();
      done = std::move(r);
    }
    out.push_back(std::move(done));
  }
  return out;
}

}  // namespace tavry
