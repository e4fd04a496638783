// A note's history where part of it may live at the node: thinning keeps the old changes of a
// note there once they are safely stored, and a look at the old versions fetches them back.
#include "reconcile/coordinator/notes/note_history.h"

#include "base/log.h"
#include "canvas/board_text.h"
#include "notedoc/board.h"
#include "notedoc/note.h"
#include "notedoc/props.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/bookkeeping_versions.h"

namespace tavry::reconcile {

base::Result<std::vector<vsync::Version>> NoteHistory::History(const std::string& rel) {
  auto note = cx_.index.IDForPath(rel);
  if (!note) return std::vector<vsync::Version>{};
  return HistoryByID(*note);
}

base::Result<std::vector<vsync::Version>> NoteHistory::HistoryByID(const vsync::NoteID& note) {
  // Done before the list is built, so that an edit still waiting in the file shows up in this very
  // answer.
  cx_.engine->absorbing().Checkpoint(note);
  // A failed fetch does not fail the listing: it is logged, and the versions that can still be
  // rebuilt from this device are returned. DocAtVersion treats the same failure as an error.
  if (auto fetched = FetchHistory(note); !fetched.ok()) {
    base::Logf("[sync] fetching the history of {}: {}", vsync::ShortHex(note),
               fetched.error().Text());
  }
  TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::Version> versions,
                         cx_.docs->versions().ReconstructibleVersions(note));
  // Filtering by summary drops entries from the list only; the changes stay in the store, so the
  // hashes that remain still load.
  std::erase_if(versions, [](const vsync::Version& v) { return IsBookkeeping(v.summary); });
  return versions;
}

base::Result<std::string> NoteHistory::BodyAtVersion(const std::string& rel,
                                                     const vsync::Hash32& version) {
  auto note = cx_.index.IDForPath(rel);
  if (!note) return std::string();
  return BodyAtVersionByID(*note, version);
}

base::Result<std::string> NoteHistory::BodyAtVersionByID(const vsync::NoteID& note,
                                                         const vsync::Hash32& version) {
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, DocAtVersion(note, version));
  return notedoc::FileText(doc);
}

base::Result<frontmatter::Block> NoteHistory::PropsAtVersion(const std::string& rel,
                                                             const vsync::Hash32& version) {
  std::optional<vsync::NoteID> note = cx_.index.IDForPath(rel);
  // An error here, where BodyAtVersion answers empty: an absent block means the version had no
  // front matter, and a caller restoring it would remove the note's properties.
  if (!note) return NoDocumentAt(rel);
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, DocAtVersion(*note, version));
  return notedoc::FileBlock(doc).value_or(frontmatter::Block());
}

base::Result<std::string> NoteHistory::BodyAtEncodedVersion(std::string_view note_hex,
                                                            std::string_view version) {
  std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(note_hex);
  if (!note) return ErrUnknownHandle;
  const vsync::Heads heads = DecodeVersion(version);
  // A version text that names no heads stops here and never reaches the store as a load at empty
  // heads.
  if (heads.empty()) return ErrVersionGone;
  // Loads straight from the store without the fetch in DocAtVersion, so a version that is not here
  // gives the store's load error.
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, cx_.docs->versions().LoadAtHeads(heads, *note));
  return notedoc::Body(doc);
}

bool NoteHistory::HistoryIsElsewhereAt(const std::string& rel) {
  auto note = cx_.index.IDForPath(rel);
  return note && cx_.docs->versions().Thinned(*note);
}

base::Result<crdt::Doc> NoteHistory::DocAtVersion(const vsync::NoteID& note,
                                                  const vsync::Hash32& version) {
  auto doc = cx_.docs->versions().LoadAtHeads({version}, note);
  // The local copy is tried first, so a version still stored here needs no node. When the load
  // fails for a note that was not thinned, a fetch could bring nothing back and the load's own
  // error stands.
  if (doc.ok() || !cx_.docs->versions().Thinned(note)) return doc;
  // From here on the fetch's error replaces that of the first load, so an unreachable node is
  // reported as ErrHistoryAtNode.
  TAVRY_RETURN_IF_ERROR(FetchHistory(note));
  return cx_.docs->versions().LoadAtHeads({version}, note);
}

base::Result<std::string> NoteHistory::WordsAtVersion(const vsync::NoteID& note,
                                                      const vsync::Hash32& version) {
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, DocAtVersion(note, version));
  TAVRY_ASSIGN_OR_RETURN(std::string text, notedoc::FileText(doc));
  // A whiteboard's file text is drawing markup, so its words are extracted from it; the kind is
  // judged from the document as of that version, not from the present note.
  if (notedoc::IsWhiteboard(doc)) return canvas::IndexText(text);
  return text;
}

std::optional<vsync::Heads> NoteHistory::NoteHeads(const vsync::NoteID& note) const {
  return cx_.docs->GraphHeads(note);
}

base::Result<crdt::Doc> NoteHistory::NoteAtHeads(const vsync::Heads& heads,
                                                 const vsync::NoteID& note) {
  return cx_.docs->versions().LoadAtHeads(heads, note);
}

}  // namespace tavry::reconcile
