// A note's history where part of it may live at the node: thinning keeps the old changes of a
// note there once they are safely stored, and a look at the old versions fetches them back.
#include "canvas/board_text.h"
#include "notedoc/board.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry::reconcile {

bool Coordinator::HistoryIsElsewhereAt(const std::string& rel) {
  auto note = cx_->index.IDForPath(rel);
  return note && cx_->docs->Thinned(*note);
}

base::Result<crdt::Doc> Coordinator::DocAtVersion(const vsync::NoteID& note,
                                                  const vsync::Hash32& version) {
  auto doc = cx_->docs->LoadAtHeads({version}, note);
  if (doc.ok() || !cx_->docs->Thinned(note)) return doc;
  TAVRY_RETURN_IF_ERROR(FetchHistory(note));
  return cx_->docs->LoadAtHeads({version}, note);
}

base::Result<std::string> Coordinator::WordsAtVersion(const vsync::NoteID& note,
                                                      const vsync::Hash32& version) {
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, DocAtVersion(note, version));
  TAVRY_ASSIGN_OR_RETURN(std::string text, notedoc::FileText(doc));
  if (notedoc::IsWhiteboard(doc)) return canvas::IndexText(text);
  return text;
}

std::optional<vsync::Heads> Coordinator::NoteHeads(const vsync::NoteID& note) const {
  return cx_->docs->GraphHeads(note);
}

base::Result<crdt::Doc> Coordinator::NoteAtHeads(const vsync::Heads& heads,
                                                 const vsync::NoteID& note) {
  return cx_->docs->LoadAtHeads(heads, note);
}

}  // namespace tavry::reconcile
