// Properties renamed, reordered and replaced as a whole, through the note's document like the
// single-property writes, so that the rest of the file keeps every byte.
#include <fmt/format.h>

#include "base/quote.h"
#include "frontmatter/block.h"
#include "notedoc/props.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_history.h"

namespace tavry::reconcile {

// Keeps the order of the remaining entries: id, status, tags gives status, tags. The id says which
// note a file is, so a past or foreign block must not bring its own along as a property.
std::vector<frontmatter::Entry> WithoutID(const frontmatter::Block& block) {
  std::vector<frontmatter::Entry> entries;
  for (frontmatter::Entry& e : block.Entries()) {
    if (e.key != "id") entries.push_back(std::move(e));
  }
  return entries;
}

base::Result<bool> NoteEdits::RenameNoteProp(const std::string& rel, std::string_view key,
                                             std::string_view new_key) {
  // The reserved name is refused on both sides, while the grammar check falls on the new key
  // alone, the only one that would be written.
  if (key == "id" || new_key == "id" || !frontmatter::KeyOK(new_key)) {
    return base::Error::WrapText(
        fmt::format("reconcile: {} is not a property", base::Quote(new_key)), ErrNotAProperty);
  }
  return ReshapeProps(rel, [&](crdt::Doc& doc) { return notedoc::RenameProp(doc, key, new_key); });
}

base::Result<bool> NoteEdits::MoveNoteProp(const std::string& rel, std::string_view key,
                                           std::string_view before_key) {
  return ReshapeProps(rel, [&](crdt::Doc& doc) { return notedoc::MoveProp(doc, key, before_key); });
}

base::Result<bool> NoteEdits::SetNoteProps(const std::string& rel,
                                           const frontmatter::Block& block) {
  const std::vector<frontmatter::Entry> entries = WithoutID(block);
  return ReshapeProps(rel, [&](crdt::Doc& doc) -> base::Result<bool> {
    // A version without front matter over a note without any changes nothing.
    if (!block.present() && !notedoc::FileBlock(doc)) return false;
    // The presence flag travels beside the entries because an empty list is ambiguous: a block
    // holding nothing but an id is present yet leaves no entries, just like a version with no
    // block at all.
    return notedoc::SetProps(doc, entries, block.present());
  });
}

base::Result<bool> NoteEdits::RestoreNoteProps(const std::string& rel,
                                               const vsync::Hash32& version) {
  // A version that cannot be read returns its error here, before the note's document is touched.
  // The restore itself is then an ordinary new edit.
  TAVRY_ASSIGN_OR_RETURN(frontmatter::Block past, history_.PropsAtVersion(rel, version));
  return SetNoteProps(rel, past);
}

}  // namespace tavry::reconcile
