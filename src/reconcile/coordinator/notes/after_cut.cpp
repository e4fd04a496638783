// Putting back what this device wrote that another device's history cut left out.
#include "base/log.h"
#include "notedoc/absorb.h"
#include "notedoc/board.h"
#include "notedoc/note.h"
#include "notedoc/splices.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/files/salvage.h"
#include "reconcile/coordinator/notes/incoming_changes.h"

namespace tavry::reconcile {
namespace {

// The body of a saved document; an unreadable body is the empty text.
base::Result<std::string> BaseText(const std::vector<uint8_t>& saved) {
  if (saved.empty()) return std::string();
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, crdt::Doc::Load(saved, {.own_document = true}));
  auto body = notedoc::Body(doc);
  return body.ok() ? *std::move(body) : std::string();
}

}  // namespace

base::Result<void> IncomingChanges::RestoreAfterCut(const std::optional<vsync::CutRestore>& restore,
                                                    const vsync::NoteID& note) {
  (void)salvage_.SalvageDirForCut(note);
  // The open editors still hold the history behind the cut.
  cx_.engine->live().DropLive(note);
  if (!restore || restore->had.empty()) return base::Ok();
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc had_doc, crdt::Doc::Load(restore->had, {.own_document = true}));
  if (notedoc::IsWhiteboard(had_doc)) return base::Ok();
  auto had = notedoc::Body(had_doc);
  if (!had.ok()) return base::Ok();  // nothing of this device's own can be told apart
  TAVRY_ASSIGN_OR_RETURN(std::string without, BaseText(restore->base));
  if (*had == without) return base::Ok();
  int missed = 0;
  bool changed = false;
  const BodyEdits::Reshape put_back = [&](crdt::Doc& doc) -> base::Result<bool> {
    TAVRY_ASSIGN_OR_RETURN(std::string now, notedoc::Body(doc));
    notedoc::RebaseResult merged = notedoc::Rebase(without, *had, now);
    missed = merged.missed;
    if (merged.text == now) return false;
    TAVRY_ASSIGN_OR_RETURN(changed, notedoc::Absorb(doc, merged.text));
    return changed;
  };
  if (std::optional<std::string> rel = cx_.index.PathForID(note)) {
    auto put = cx_.engine->edits().ReshapeNote(*rel, put_back);
    if (!put.ok()) return put.error();
  } else {
    TAVRY_RETURN_IF_ERROR(cx_.engine->edits().ReshapeByID(put_back, note));
  }
  if (missed > 0) {
    base::Logf(
        "[sync] note {}: {} edit(s) of this device's own could not be placed over the cut; the "
        "history they were made in is in salvage",
        vsync::ShortHex(note), missed);
  }
  if (changed)
    base::Logf("[sync] note {}: what this device had written was put back over the cut",
               vsync::ShortHex(note));
  return base::Ok();
}

}  // namespace tavry::reconcile
