// Properties renamed, reordered and replaced as a whole, through the note's document like the
// single-property writes, so that the rest of the file keeps every byte.
#include <fmt/format.h>

#include "base/quote.h"
#include "frontmatter/block.h"
#include "notedoc/props.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry::reconcile {

// Keeps the order of the entries and drops the note's id, so replacing the properties can't carry
// in the id of another block.
std::vector<frontmatter::Entry> WithoutID(const frontmatter::Block& block) {
  std::vector<frontmatter::Entry> entries;
  for (frontmatter::Entry& e : block.Entries()) {
    if (e.key != "id") entries.push_back(std::move(e));
  }
  return entries;
}

base::Result<bool> Coordinator::RenameNoteProp(const std::string& rel, std::string_view key,
                                               std::string_view new_key) {
  // The id can neither be renamed nor become another property's new name. The check comes before
  // ReshapeProps, so a refused name never reaches the document.
  if (key == "id" || new_key == "id" || !frontmatter::KeyOK(new_key)) {
    return base::Error::WrapText(
        fmt::format("reconcile: {} is not a property", base::Quote(new_key)), ErrNotAProperty);
  }
  return ReshapeProps(rel, [&](crdt::Doc& doc) { return notedoc::RenameProp(doc, key, new_key); });
}

base::Result<bool> Coordinator::MoveNoteProp(const std::string& rel, std::string_view key,
                                             std::string_view before_key) {
  return ReshapeProps(rel, [&](crdt::Doc& doc) { return notedoc::MoveProp(doc, key, before_key); });
}

base::Result<bool> Coordinator::SetNoteProps(const std::string& rel,
                                             const frontmatter::Block& block) {
  // A block with only an id leaves no entries but is still present, which is why SetProps gets the
  // entries and present() separately.
  const std::vector<frontmatter::Entry> entries = WithoutID(block);
  return ReshapeProps(rel, [&](crdt::Doc& doc) -> base::Result<bool> {
    // A version without front matter over a note without any changes nothing.
    if (!block.present() && !notedoc::FileBlock(doc)) return false;
    return notedoc::SetProps(doc, entries, block.present());
  });
}

// Writes the old properties as a new edit through SetNoteProps, so the body and the note's current
// id are not taken from the old version.
base::Result<bool> Coordinator::RestoreNoteProps(const std::string& rel,
                                                 const vsync::Hash32& version) {
  TAVRY_ASSIGN_OR_RETURN(frontmatter::Block past, PropsAtVersion(rel, version));
  return SetNoteProps(rel, past);
}

// May fetch history from the node, through DocAtVersion, when the note was thinned. A path without
// a note is an error, while a version without front matter gives an empty block; RestoreNoteProps
// relies on that difference.
base::Result<frontmatter::Block> Coordinator::PropsAtVersion(const std::string& rel,
                                                             const vsync::Hash32& version) {
  std::optional<vsync::NoteID> note = cx_->index.IDForPath(rel);
  if (!note) return NoDocumentAt(rel);
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, DocAtVersion(*note, version));
  return notedoc::FileBlock(doc).value_or(frontmatter::Block());
}

}  // namespace tavry::reconcile
