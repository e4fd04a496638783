// A note's history where part of it may live at the node: thinning keeps the old changes of a
// note there once they are safely stored, and a look at the old versions fetches them back.
#include "canvas/board_text.h"
#include "notedoc/board.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry::reconcile {

bool Coordinator::HistoryIsElsewhereAt(const std::string& rel) {
  auto note = index_.IDForPath(rel);
  return note && docs_->Thinned(*note);
}

base::Result<crdt::Doc> Coordinator::DocAtVersion(const vsync::NoteID& note,
                                                  const vsync::Hash32& version) {
  auto doc = docs_->LoadAtHeads({version}, note);
  if (doc.ok() || !docs_->Thinned(note)) return doc;
  TAVRY_RETURN_IF_ERROR(FetchHistory(note));
  return docs_->LoadAtHeads({version}, note);
}

base::Result<std::string> Coordinator::WordsAtVersion(const vsync::NoteID& note,
                                                      const vsync::Hash32& version) {
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, DocAtVersion(note, version));
  TAVRY_ASSIGN_OR_RETURN(std::string text, notedoc::FileText(doc));
  if (notedoc::IsWhiteboard(doc)) return canvas::IndexText(text);
  return text;
}

}  // namespace tavry::reconcile
