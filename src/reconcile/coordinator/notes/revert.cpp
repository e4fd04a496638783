// Taking an agent's run back from one note: its body by hunks (the engine's), then its front
// matter key by key, each only where the note still reads as the run left it.
#include "notedoc/note.h"
#include "notedoc/props.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/revert_props.h"

namespace tavry::reconcile {

base::Result<RevertResult> NoteEdits::RevertNote(const std::string& rel, std::string_view before,
                                                 std::string_view after) {
  TAVRY_ASSIGN_OR_RETURN(Opened opened, cx_.engine->live().OpenDoc(rel));
  // Inside the take-back's provenance the registry names the run whose changes go back.
  std::string run;
  if (auto note = cx_.engine->live().NoteForHandle(opened.handle))
    run = cx_.provs.Of(*note).reverts;
  auto body = cx_.engine->RevertAt(opened.handle, before, after, run);
  cx_.engine->live().CloseDoc(opened.handle);
  if (!body.ok()) return body.error();
  auto props = RevertProps(rel, before, after);
  if (!props.ok()) return props.error();
  return RevertResult{body->reverted + props->reverted, body->skipped + props->skipped};
}

base::Result<RevertResult> NoteEdits::RevertProps(const std::string& rel, std::string_view before,
                                                  std::string_view after) {
  std::optional<vsync::NoteID> note = cx_.index.IDForPath(rel);
  if (!note) return NoDocumentAt(rel);
  const vsync::Heads before_heads = DecodeVersion(before), after_heads = DecodeVersion(after);
  if (before_heads.empty() || after_heads.empty()) return ErrVersionGone;
  auto before_doc = cx_.docs->versions().LoadAtHeads(before_heads, *note);
  auto after_doc = cx_.docs->versions().LoadAtHeads(after_heads, *note);
  if (!before_doc.ok() || !after_doc.ok()) return ErrVersionGone;
  const frontmatter::Block was = notedoc::FileBlock(*before_doc).value_or(frontmatter::Block());
  const frontmatter::Block left = notedoc::FileBlock(*after_doc).value_or(frontmatter::Block());
  const std::vector<std::string> keys = ChangedKeys(was, left);
  RevertResult out;
  if (keys.empty()) return out;
  auto edited = ReshapeProps(rel, [&](crdt::Doc& doc) -> base::Result<bool> {
    out = {};
    const frontmatter::Block now = notedoc::FileBlock(doc).value_or(frontmatter::Block());
    const frontmatter::Block working = RevertKeys(was, left, now, keys, out.reverted, out.skipped);
    if (working.Emit("") == now.Emit("")) return false;
    return notedoc::SetProps(doc, WithoutID(working), working.present());
  });
  if (!edited.ok()) return edited.error();
  return out;
}

}  // namespace tavry::reconcile
