// Putting back what this device wrote that another device's history cut left out.
#include "notedoc/absorb.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/files/salvage.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "textdiff/diff.h"
#include "textdiff/patch.h"

namespace tavry::reconcile {
namespace {

base::Result<std::string> BodyOfSaved(const std::vector<uint8_t>& saved) {
  if (saved.empty()) return std::string();
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, crdt::Doc::Load(saved, {.own_document = true}));
  return notedoc::Body(doc);
}

// `now` with the edits that made `had` of `base`. With no common starting point (`base` empty)
// the whole of `had` is this device's writing and goes in whole.
std::string PutBack(std::string_view now, std::string_view base, std::string_view had) {
  std::vector<textdiff::Patch> patches =
      textdiff::PatchMake(textdiff::ToCodePoints(base), textdiff::ToCodePoints(had));
  return textdiff::ToUTF8(textdiff::PatchApply(patches, textdiff::ToCodePoints(now)).text);
}

}  // namespace

base::Result<void> IncomingChanges::RestoreAfterCut(const std::optional<vsync::CutRestore>& restore,
                                                    const vsync::NoteID& note) {
  salvage_.RecordCutAside(note);
  if (!restore) return base::Ok();
  TAVRY_ASSIGN_OR_RETURN(std::string had, BodyOfSaved(restore->had));
  TAVRY_ASSIGN_OR_RETURN(std::string without, BodyOfSaved(restore->base));
  if (had == without) return base::Ok();
  cx_.engine->live().DropLive(note);
  const BodyEdits::Reshape put_back = [&](crdt::Doc& doc) -> base::Result<bool> {
    TAVRY_ASSIGN_OR_RETURN(std::string now, notedoc::Body(doc));
    if (now == had) return false;
    const std::string merged = PutBack(now, without, had);
    if (merged == now) return false;
    return notedoc::Absorb(doc, merged);
  };
  if (std::optional<std::string> rel = cx_.index.PathForID(note)) {
    auto put = cx_.engine->edits().ReshapeNote(*rel, put_back);
    if (!put.ok()) return put.error();
    return base::Ok();
  }
  return cx_.engine->edits().ReshapeByID(put_back, note);
}

}  // namespace tavry::reconcile
