// Single front-matter properties written through the note's document, so that the file's other
// lines and its body keep every byte and two devices' edits of different properties merge.
#include <fmt/format.h>

#include "base/quote.h"
#include "frontmatter/block.h"
#include "notedoc/props.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"

namespace tavry::reconcile {

base::Error NoDocumentAt(const std::string& rel) {
  return base::Error::WrapText(rel + ": " + ErrNoDocument.Text(), ErrNoDocument);
}

base::Result<bool> NoteEdits::ReshapeProps(
    const std::string& rel, const std::function<base::Result<bool>(crdt::Doc&)>& fn) {
  std::optional<vsync::NoteID> note = cx_.index.IDForPath(rel);
  if (!note) return NoDocumentAt(rel);
  return cx_.provs.InTurn(*note, [&] { return cx_.engine->edits().ReshapeNote(rel, fn); });
}

base::Result<bool> NoteEdits::SetNoteProp(const std::string& rel, std::string_view key,
                                          const frontmatter::Value& value) {
  // A key the block grammar does not read back as one key would vanish from the file, or forge
  // another entry.
  if (!frontmatter::KeyOK(key)) {
    return base::Error::WrapText(fmt::format("reconcile: {} is not a property", base::Quote(key)),
                                 ErrNotAProperty);
  }
  return ReshapeProps(rel, [&](crdt::Doc& doc) -> base::Result<bool> {
    // A line that already says this stays as typed, and no change is made of it.
    if (std::optional<frontmatter::Block> block = notedoc::FileBlock(doc)) {
      std::optional<frontmatter::Entry> now = block->Lookup(key);
      if (now && !now->opaque && now->value == value) return false;
    }
    return notedoc::SetProp(doc, key, value);
  });
}

base::Result<bool> NoteEdits::RemoveNoteProp(const std::string& rel, std::string_view key) {
  if (key == "id") return false;
  return ReshapeProps(rel, [&](crdt::Doc& doc) { return notedoc::RemoveProp(doc, key); });
}

}  // namespace tavry::reconcile
