// Whiteboards in the board editor: opened on the live-document handles, edited by operations on
// the canvas map rather than by whole texts, so that two editors' strokes merge element by
// element.
#include "canvas/json.h"
#include "canvas/svg_lines.h"
#include "notedoc/board.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"

namespace tavry::reconcile {
namespace {

base::Error NotAWhiteboard() { return base::Error::Wrap("reconcile: ", notedoc::ErrNotWhiteboard); }

// The bytes of text the ops carry, counted up to just past the limit.
size_t OpBytes(const std::vector<canvas::Op>& ops) {
  size_t total = 0;
  for (const canvas::Op& op : ops) {
    total += op.op.size() + op.id.size() + op.kind.size() + op.z.size() + op.base.size();
    for (const auto& [key, value] : op.props) total += key.size() + value.size();
    if (total > kMaxCanvasPushBytes) break;
  }
  return total;
}

CanvasDoc CanvasOf(const std::string& handle, const LiveEntry& live) {
  return CanvasDoc{handle, live.board->elements,      live.board->header.title,
                   "",     EncodeVersion(live.heads), live.board->header.source};
}

}  // namespace

void WriteJson(base::JsonWriter& w, const CanvasDoc& doc) {
  w.BeginObject()
      .Field("handle", doc.handle)
      .Field("elements", doc.elements)
      .Field("title", doc.title)
      .Field("paper", doc.paper)
      .Field("version", doc.version)
      .FieldUnlessEmpty("source", doc.source)
      .EndObject();
}

void WriteJson(base::JsonWriter& w, const CanvasResult& result) {
  w.BeginObject()
      .Field("version", result.version)
      .FieldUnlessEmpty("elements", result.elements)
      .FieldUnlessEmpty("title", result.title)
      .Field("changed", result.changed)
      .EndObject();
}

base::Result<void> LiveNotes::EnsureLiveBoardLocked(LiveEntry& live) {
  if (live.board) return base::Ok();
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, DocOfLocked(live));
  TAVRY_ASSIGN_OR_RETURN(bool made, engine_.EnsureCanvas(*doc));
  if (made) TAVRY_RETURN_IF_ERROR(CommitLiveLocked(live, ""));
  if (!live.board) return NotAWhiteboard();
  return base::Ok();
}

base::Result<void> LiveNotes::PushToLiveBoardLocked(LiveEntry& live, crdt::Doc& doc,
                                                    const std::vector<canvas::Op>& ops) {
  notedoc::Board& board = *live.board;
  TAVRY_ASSIGN_OR_RETURN(bool changed, notedoc::ApplyCanvasOpsTo(doc, ops, board));
  if (!changed) return base::Ok();
  std::string svg = canvas::MarshalKept(board.elements, board.header, live.lines);
  auto synced = notedoc::SyncCanvasTo(
      doc, st_.bodyless.load(), {svg, board.header.title, live.body_is_svg ? &live.svg : nullptr});
  if (!synced.ok()) {
    // The failure dropped the edits from the document, not from the board.
    SetLiveContent(live, ContentOf{"", notedoc::CanvasFrom(doc), ""});
    return synced.error();
  }
  return CommitBoardLocked(live, std::move(svg), synced->body_is_svg);
}

base::Result<CanvasDoc> LiveNotes::OpenCanvasLocked(const vsync::NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(LiveEntry * live, LiveForLocked(note));
  if (auto ready = EnsureLiveBoardLocked(*live); !ready.ok()) {
    // A note opened only to be found no whiteboard is not kept live without an editor.
    if (live->handles.empty()) DropLiveLocked(note);
    return ready.error();
  }
  return CanvasOf(AddHandleLocked(*live, "").id, *live);
}

base::Result<CanvasDoc> LiveNotes::OpenCanvas(const std::string& rel) {
  base::MutexLock guard(mu());
  SweepIdleHandlesLocked();
  auto note = st_.deps.index->IDForPath(rel);
  if (!note) return ErrNoDocument;
  return OpenCanvasLocked(*note);
}

base::Result<CanvasDoc> LiveNotes::OpenCanvasByID(const vsync::NoteID& note) {
  base::MutexLock guard(mu());
  SweepIdleHandlesLocked();
  return OpenCanvasLocked(note);
}

base::Result<CanvasResult> LiveNotes::PushCanvasOps(const std::string& id, std::string_view base,
                                                    const std::vector<canvas::Op>& ops) {
  if (st_.read_only) return ErrReadOnly;
  // An editor sends what one gesture changed; a push past these is no editor's, and applying it
  // would hold the engine lock for as long as it took.
  if (ops.size() > kMaxCanvasPushOps) return ErrCanvasPushTooMany;
  if (OpBytes(ops) > kMaxCanvasPushBytes) return ErrCanvasPushTooLarge;
  base::MutexLock guard(mu());
  TAVRY_ASSIGN_OR_RETURN(auto found, HandleLiveLocked(id));
  auto [handle, live] = found;
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, DocOfLocked(*live));
  const vsync::Heads declared = DecodeVersion(base);
  const bool current = !declared.empty() && SameHeads(declared, live->heads);
  // The live board is the document's while both name the same heads: the push then reads again
  // only the elements it names.
  const bool kept = live->board && SameHeads(DocHeads(*doc), live->heads);
  TAVRY_ASSIGN_OR_RETURN(bool made, engine_.EnsureCanvas(*doc));
  if (kept && !made) {
    TAVRY_RETURN_IF_ERROR(PushToLiveBoardLocked(*live, *doc, ops));
  } else {
    TAVRY_ASSIGN_OR_RETURN(bool changed, notedoc::ApplyCanvasOps(*doc, ops));
    if (changed || made) {
      TAVRY_RETURN_IF_ERROR(engine_.SyncCanvas(*doc));
      TAVRY_RETURN_IF_ERROR(CommitLiveLocked(*live, ""));
    }
  }
  handle->last_used = std::chrono::steady_clock::now();
  CanvasResult out{EncodeVersion(live->heads), {}, "", false};
  if (!current && live->board) {
    out.elements = live->board->elements;
    out.title = live->board->header.title;
    out.changed = true;
  }
  return out;
}

base::Result<CanvasDoc> LiveNotes::ReadCanvas(const std::string& id) {
  base::MutexLock guard(mu());
  TAVRY_ASSIGN_OR_RETURN(auto found, HandleLiveLocked(id));
  LiveEntry& live = *found.second;
  TAVRY_RETURN_IF_ERROR(CatchUpLiveLocked(live));
  RefreshLiveLocked(live);
  if (!live.board) return NotAWhiteboard();
  return CanvasOf(id, live);
}

base::Result<bool> LiveNotes::EditBoard(const BoardOps& ops_for, const vsync::NoteID& note) {
  if (st_.read_only) return ErrReadOnly;
  base::MutexLock guard(mu());
  TAVRY_ASSIGN_OR_RETURN(LiveEntry * live, LiveForLocked(note));
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, DocOfLocked(*live));
  TAVRY_ASSIGN_OR_RETURN(bool made, engine_.EnsureCanvas(*doc));
  base::Result<std::vector<canvas::Op>> ops = ops_for(notedoc::CanvasFrom(*doc));
  bool changed = false;
  if (ops.ok()) {
    TAVRY_ASSIGN_OR_RETURN(changed, notedoc::ApplyCanvasOps(*doc, *ops));
  }
  // A canvas map made on the way is stored even when the operations were refused.
  if (changed || made) {
    TAVRY_RETURN_IF_ERROR(engine_.SyncCanvas(*doc));
    TAVRY_RETURN_IF_ERROR(CommitLiveLocked(*live, ""));
  }
  if (!ops.ok()) return ops.error();
  return changed;
}

}  // namespace tavry::reconcile
