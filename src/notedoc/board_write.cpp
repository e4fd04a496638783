/*
 * Writes a note's board into its CRDT document and keeps the note's body and title in step with
 * it. Edits travel as lists of canvas::Op, either handed in by the caller or derived here from a
 * whole board or from how a parsed file differs from the stored one. ApplyOps runs such a list in
 * order against one BatchIndex, so an operation sees what the earlier ones did. That changes only
 * the canvas map; Sync then derives the body and the root title from the map and commits. Sync
 * needs the map to exist, which both its callers test first.
 */
#include <absl/container/flat_hash_map.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "canvas/svg.h"
#include "notedoc/absorb.h"
#include "notedoc/board.h"
#include "notedoc/board_fold.h"
#include "notedoc/board_merge.h"
#include "notedoc/file_name.h"

namespace tavry::notedoc {

using crdt::MapProp;
using crdt::NewInt;
using crdt::NewStr;

// Makes the canvas map with its header. A document that already has one keeps it unchanged,
// whatever `header` says. "v" becomes 2 for a board whose body stays empty and 1 for one whose
// body holds the SVG. Apart from the title, an empty header field writes no key.
base::Result<void> InitCanvasAs(Doc& doc, bool bodyless, const canvas::Doc& header) {
  if (HasCanvas(doc)) return {};
  TAVRY_ASSIGN_OR_RETURN(ObjId c, doc.PutObject(kRootObjId, "canvas", crdt::ObjType::kMap));
  doc.Put(c, "v", NewInt(bodyless ? 2 : 1));
  doc.Put(c, "title", NewStr(header.title));
  if (!header.kind.empty()) doc.Put(c, "dk", NewStr(header.kind));
  if (!header.source.empty()) doc.Put(c, "ds", NewStr(header.source));
  if (!header.defs.empty()) doc.Put(c, "dd", NewStr(header.defs));
  TAVRY_ASSIGN_OR_RETURN(std::string extra, internal::ExtraText(header.extra));
  if (!extra.empty()) doc.Put(c, "dx", NewStr(extra));
  TAVRY_RETURN_IF_ERROR(doc.PutObject(c, "els", crdt::ObjType::kMap));
  return {};
}

namespace {

// The board as the operations of one batch see it. Elements are read from the document when an
// operation first names them, so that moving one element of a large board reads one element;
// what the batch writes is kept here, never read back.
class BatchIndex {
 public:
  explicit BatchIndex(const Reader& r) : r_(r), copies_(internal::CopiesOf(r)) {}

  // Folds an element on its first mention and answers from memory afterwards; an id without an
  // element is remembered too, as nullopt. The reference lasts only until a Find of another new
  // id, because flat_hash_map may move its entries when it grows.
  std::optional<canvas::Element>& Find(const std::string& id) {
    auto [it, fresh] = elements_.try_emplace(id);
    if (fresh) it->second = internal::FoldElement(r_, copies_.els, id);
    return it->second;
  }

  std::string& Title() {
    if (!title_) title_ = internal::HeaderOf(r_, copies_.canvases).title;
    return *title_;
  }

 private:
  const Reader& r_;
  internal::CanvasCopies copies_;
  absl::flat_hash_map<std::string, std::optional<canvas::Element>> elements_;
  std::optional<std::string> title_;
};

struct Target {
  ObjId canvas;
  ObjId els;
};

// Stores a text prop as a text object so that two devices' edits merge letter by letter; an
// existing object is moved to the new text by splices, carrying the editor's edit (from `base`)
// onto whatever the object holds now. Returns the text stored.
base::Result<std::string> PutTextProp(Doc& doc, ObjId el, const std::string& key,
                                      const std::string& value, const std::string& base) {
  // An absent key and a key holding a scalar are treated alike: both get a new text object, and
  // `base` plays no part.
  base::Result<crdt::ValueWithId> got = doc.Get(el, MapProp(key));
  if (!got.ok() || !got->value.is_object) {
    TAVRY_ASSIGN_OR_RETURN(ObjId text, doc.PutObject(el, key, crdt::ObjType::kText));
    if (!value.empty()) TAVRY_RETURN_IF_ERROR(doc.SpliceText(text, 0, 0, value));
    return value;
  }
  ObjId text = ObjOf(got->id);
  TAVRY_ASSIGN_OR_RETURN(std::string current, doc.Text(text));
  // The merged text can differ from `value` when the object has moved on from `base`, so callers
  // must record the returned text, not the one they passed.
  TAVRY_ASSIGN_OR_RETURN(SpliceOutcome out,
                         SpliceTo(doc, text, current, MergeOnto(current, base, value)));
  return std::move(out.text);
}

// Only "tx" is stored as a mergeable text object. Any other prop is a scalar replaced as a whole,
// and `base` is ignored for it.
base::Result<std::string> PutProp(Doc& doc, ObjId el, const std::string& key,
                                  const std::string& value, const std::string& base) {
  if (key == "tx") return PutTextProp(doc, el, key, value, base);
  doc.Put(el, key, NewStr(value));
  return value;
}

// Applies an "add" or "set". Both write only what differs from the batch's view of the element;
// they part ways on an unknown id, where "set" does nothing and "add" creates the element. Returns
// whether a field was written.
base::Result<bool> ApplyElementOp(Doc& doc, const Target& at, BatchIndex& index,
                                  const canvas::Op& op) {
  if (op.id.empty()) return false;
  std::optional<canvas::Element>& current = index.Find(op.id);
  if (!current && op.op == "set") return false;
  TAVRY_ASSIGN_OR_RETURN(MapObjResult el, MapObj(doc, at.els, op.id, true));
  canvas::Element next;
  if (current) {
    next = *current;
  } else {
    next.id = op.id;
  }
  bool changed = false;
  // An empty kind or z in the operation means "leave as it is", so neither can be cleared this
  // way.
  if (!op.kind.empty() && op.kind != next.kind) {
    doc.Put(el.obj, "k", NewStr(op.kind));
    next.kind = op.kind;
    changed = true;
  }
  if (!op.z.empty() && op.z != next.z) {
    doc.Put(el.obj, "z", NewStr(op.z));
    next.z = op.z;
    changed = true;
  }
  for (const auto& [key, raw] : op.props) {
    if (internal::IsOwnField(key)) continue;
    // Normalized before the comparison, so a value that differs only in spelling is neither
    // written nor counted as a change.
    std::string value = canvas::NormalizeProp(key, raw);
    if (value == next.Get(key)) continue;
    TAVRY_ASSIGN_OR_RETURN(std::string stored, PutProp(doc, el.obj, key, value, op.base));
    // A removed prop stays in the document as an empty value; only the batch's view drops the key.
    if (stored.empty()) {
      next.props.erase(key);
    } else {
      next.props[key] = std::move(stored);
    }
    changed = true;
  }
  current = std::move(next);
  return changed;
}

// Deletes (key "del") or restores (key "res") a known element. A stamp no later than the current
// deletion is lifted above it, so a restore always outranks the deletion it undoes.
base::Result<bool> MarkElement(Doc& doc, const Target& at, BatchIndex& index, const canvas::Op& op,
                               std::string_view key) {
  if (op.id.empty()) return false;
  std::optional<canvas::Element>& current = index.Find(op.id);
  if (!current) return false;
  bool del = key == "del";
  // Deleting needs a live element and restoring a deleted one. Repeating either is a no-op, which
  // keeps the first stamp.
  if (del != current->Live()) return false;
  int64_t when = op.at != 0 ? op.at : CommitTime();
  int64_t stamp = when;
  // With a deletion at 100, a restore asked for at 90 is stamped 101, while one at 120 keeps 120.
  // At the largest int64 the stamp stays put, since adding one would overflow.
  if (when <= current->del) {
    stamp = current->del == std::numeric_limits<int64_t>::max() ? current->del : current->del + 1;
  }
  TAVRY_ASSIGN_OR_RETURN(MapObjResult el, MapObj(doc, at.els, op.id, true));
  doc.Put(el.obj, std::string(key), NewInt(stamp));
  // Zero means not deleted, so a later operation of the same batch can delete the element again.
  current->del = del ? stamp : 0;
  return true;
}

// Takes only "title" from a "doc" operation and ignores its other props. The new title also goes
// into the index, so that a second "doc" operation in the batch is compared with it.
bool ApplyDocOp(Doc& doc, const Target& at, BatchIndex& index, const canvas::Op& op) {
  auto title = op.props.find("title");
  if (title == op.props.end() || title->second == index.Title()) return false;
  doc.Put(at.canvas, "title", NewStr(title->second));
  index.Title() = title->second;
  return true;
}

base::Result<bool> ApplyOps(Doc& doc, const std::vector<canvas::Op>& ops) {
  // Built before the maps below are made. Elements the batch adds are therefore absent from the
  // copies it reads, and are found through its memory instead.
  BatchIndex index(doc);
  TAVRY_ASSIGN_OR_RETURN(MapObjResult c, MapObj(doc, kRootObjId, "canvas", true));
  TAVRY_ASSIGN_OR_RETURN(MapObjResult els, MapObj(doc, c.obj, "els", true));
  Target at{c.obj, els.obj};
  bool changed = false;
  // Order matters: a "del" after the "add" of the same id finds the element, while one before it
  // finds nothing and is dropped. Words not listed here are skipped without an error.
  for (const canvas::Op& op : ops) {
    bool did = false;
    if (op.op == "add" || op.op == "set") {
      TAVRY_ASSIGN_OR_RETURN(did, ApplyElementOp(doc, at, index, op));
    } else if (op.op == "del") {
      TAVRY_ASSIGN_OR_RETURN(did, MarkElement(doc, at, index, op, "del"));
    } else if (op.op == "restore") {
      TAVRY_ASSIGN_OR_RETURN(did, MarkElement(doc, at, index, op, "res"));
    } else if (op.op == "doc") {
      did = ApplyDocOp(doc, at, index, op);
    }
    changed = changed || did;
  }
  return changed;
}

// Splices the body to the board's SVG (schema 1) or to nothing (schema 2); a body that cannot be
// read is left alone. `holds_svg` tells whether the body is the SVG afterwards.
base::Result<bool> SyncBody(Doc& doc, ObjId body, int64_t schema, const KnownBoard* known,
                            bool& holds_svg) {
  std::string read;
  // A null body in `known` means the caller has not read it, so it is read here.
  const std::string* current = known != nullptr ? known->body : nullptr;
  if (current == nullptr) {
    base::Result<std::string> text = doc.Text(body);
    if (!text.ok()) return false;
    read = *std::move(text);
    current = &read;
  }
  // Declared outside the branches because `target` is only a view, and may point into this string
  // until the splice is done.
  std::string made;
  std::string_view target;
  if (schema < 2 && known != nullptr) {
    target = known->svg;
  } else if (schema < 2) {
    Board board = CanvasFrom(doc);
    made = canvas::Marshal(board.elements, board.header);
    target = made;
  }
  TAVRY_ASSIGN_OR_RETURN(SpliceOutcome out, SpliceLinesTo(doc, body, *current, target));
  holds_svg = schema < 2 && out.text == target;
  return out.changed;
}

// Brings "v", the body and the root title in line with the canvas map, then commits. `known`
// spares reading and marshalling the board again; nothing here checks it against the document, so
// it must describe the document as it stands.
base::Result<CanvasSync> Sync(Doc& doc, bool bodyless, const KnownBoard* known) {
  CanvasSync out;
  int64_t schema = CanvasSchemaOf(doc);
  // The schema moves one way only: a bodyless call lifts 1 to 2, but a call with `bodyless` false
  // leaves a 2 alone. It must come before SyncBody, which empties the body for schema 2.
  if (bodyless && schema < 2) {
    TAVRY_ASSIGN_OR_RETURN(MapObjResult c, MapObj(doc, kRootObjId, "canvas", false));
    doc.Put(c.obj, "v", NewInt(2));
    schema = 2;
    out.changed = true;
  }
  if (base::Result<ObjId> body = BodyObj(doc); body.ok()) {
    TAVRY_ASSIGN_OR_RETURN(bool spliced, SyncBody(doc, *body, schema, known, out.body_is_svg));
    out.changed = out.changed || spliced;
  }
  const std::string title = known != nullptr
                                ? std::string(known->title)
                                : internal::HeaderOf(doc, internal::CopiesOf(doc).canvases).title;
  if (ScalarStr(doc, "title") != title) {
    doc.Put(kRootObjId, "title", NewStr(title));
    out.changed = true;
  }
  doc.Commit("canvas", CommitTime());
  return out;
}

// Reads again the elements `ops` name, and the header, into `board`.
void Refold(const Reader& r, const std::vector<canvas::Op>& ops, Board& board) {
  internal::CanvasCopies copies = internal::CopiesOf(r);
  // The keys are views of the ids inside `ops`, not of those in `board`, so overwriting or moving
  // board elements below cannot leave them dangling.
  absl::flat_hash_map<std::string_view, std::optional<canvas::Element>> named;
  for (const canvas::Op& op : ops) {
    if (!op.id.empty()) named.try_emplace(op.id);
  }
  for (auto& [id, element] : named) element = internal::FoldElement(r, copies.els, id);
  bool reorder = false;
  for (canvas::Element& e : board.elements) {
    auto it = named.find(e.id);
    // An element that no longer folds to anything keeps its old entry in the board.
    if (it == named.end() || !it->second) continue;
    reorder = reorder || it->second->z != e.z;
    e = *std::move(it->second);
    // Erasing what was matched leaves only elements new to the board, which the next loop appends.
    named.erase(it);
  }
  for (auto& [id, element] : named) {
    if (!element) continue;
    board.elements.push_back(*std::move(element));
    reorder = true;
  }
  // Sorting is needed only when a z changed or an element was appended; other edits keep their
  // place.
  if (reorder) canvas::SortElements(board.elements);
  board.header = internal::FullHeaderOf(r, copies.canvases);
}

canvas::Op MakeOp(std::string word, const canvas::Element& e, canvas::Props props) {
  canvas::Op op;
  op.op = std::move(word);
  op.id = e.id;
  op.kind = e.kind;
  op.z = e.z;
  op.props = std::move(props);
  return op;
}

// With `at` 0, MarkElement stamps the operation with the commit time.
canvas::Op MarkOp(std::string word, const std::string& id, int64_t at) {
  canvas::Op op;
  op.op = std::move(word);
  op.id = id;
  op.at = at;
  return op;
}

// One "add" per element, then one "del" per deleted element: a board written whole.
std::vector<canvas::Op> OpsFor(const std::vector<canvas::Element>& elements) {
  std::vector<canvas::Op> ops;
  ops.reserve(elements.size());
  for (const canvas::Element& e : elements) {
    ops.push_back(MakeOp("add", e, e.props));
  }
  for (const canvas::Element& e : elements) {
    // Deletions follow the adds because MarkElement ignores an unknown id. For a live A and a B
    // deleted at 50 the list is add A, add B, del B at 50.
    if (e.del != 0) ops.push_back(MarkOp("del", e.id, e.del));
  }
  return ops;
}

// Turns a parsed body into a canvas. The sync comes last because it rewrites the body from the
// map, emptying it when `bodyless`, so the elements must be stored by then.
base::Result<bool> Ensure(Doc& doc, bool bodyless, const Board& board) {
  TAVRY_RETURN_IF_ERROR(InitCanvasAs(doc, bodyless, board.header));
  TAVRY_RETURN_IF_ERROR(ApplyCanvasOps(doc, OpsFor(board.elements)));
  TAVRY_RETURN_IF_ERROR(SyncCanvas(doc, bodyless));
  return true;
}

// What the file says beyond the stored element: its changed props, and each stored prop it no
// longer has as a removal ("").
canvas::Props PropsDiff(const canvas::Element& stored, const canvas::Element& file) {
  canvas::Props diff;
  // Stored {a:1, b:2} against a file with {a:1, c:3} gives {c:3, b:""}.
  for (const auto& [key, value] : file.props) {
    if (stored.Get(key) != value) diff[key] = value;
  }
  for (const auto& [key, value] : stored.props) {
    if (!file.props.contains(key)) diff[key] = "";
  }
  return diff;
}

// The operations that turn the stored board into the file's. Elements are matched by id: a new one
// is added whole, a known one gets a "set" of its differences, and a live one the file lacks is
// deleted. `stored` and `file` must outlive the two tables, which hold views and pointers into
// them.
std::vector<canvas::Op> OpsFromFile(const Board& stored, const Board& file) {
  absl::flat_hash_map<std::string_view, const canvas::Element*> by_id;
  for (const canvas::Element& e : stored.elements) by_id[e.id] = &e;
  std::vector<canvas::Op> ops;
  if (stored.header.title != file.header.title) {
    canvas::Op title;
    title.op = "doc";
    title.props["title"] = file.header.title;
    ops.push_back(std::move(title));
  }
  absl::flat_hash_map<std::string_view, bool> in_file;
  for (const canvas::Element& e : file.elements) {
    in_file[e.id] = true;
    auto it = by_id.find(e.id);
    if (it == by_id.end()) {
      ops.push_back(MakeOp("add", e, e.props));
      continue;
    }
    const canvas::Element& was = *it->second;
    canvas::Props diff = PropsDiff(was, e);
    if (!diff.empty() || was.z != e.z || was.kind != e.kind) {
      ops.push_back(MakeOp("set", e, std::move(diff)));
    }
    // Being in the file is enough to bring a deleted element back, even when nothing else about it
    // changed.
    if (!was.Live()) ops.push_back(MarkOp("restore", e.id, 0));
  }
  for (const canvas::Element& e : stored.elements) {
    if (e.Live() && !in_file.contains(e.id)) ops.push_back(MarkOp("del", e.id, 0));
  }
  return ops;
}

// Puts the file's definitions and extra root attributes where they differ from the stored ones;
// returns whether it wrote anything.
base::Result<bool> PutDefsAndExtra(Doc& doc, const canvas::Doc& stored, const canvas::Doc& file) {
  bool defs = stored.defs != file.defs;
  bool extra = stored.extra != file.extra;
  if (!defs && !extra) return false;
  TAVRY_ASSIGN_OR_RETURN(MapObjResult c, MapObj(doc, kRootObjId, "canvas", true));
  // Empty text is written too, unlike in InitCanvasAs, so that definitions gone from the file are
  // cleared in the document.
  if (defs) doc.Put(c.obj, "dd", NewStr(file.defs));
  if (extra) {
    TAVRY_ASSIGN_OR_RETURN(std::string text, internal::ExtraText(file.extra));
    doc.Put(c.obj, "dx", NewStr(text));
  }
  return true;
}

// The stored board is read after the canvas is made, so for a new canvas the header already
// matches and the file's elements all come out as adds. The body is not touched here.
base::Result<bool> AbsorbBoard(Doc& doc, const Board& file, bool bodyless) {
  bool made = !HasCanvas(doc);
  if (made) TAVRY_RETURN_IF_ERROR(InitCanvasAs(doc, bodyless, file.header));
  Board stored = CanvasFrom(doc);
  TAVRY_ASSIGN_OR_RETURN(bool changed, ApplyCanvasOps(doc, OpsFromFile(stored, file)));
  TAVRY_ASSIGN_OR_RETURN(bool header, PutDefsAndExtra(doc, stored.header, file.header));
  return changed || header || made;
}

base::Result<bool> Fill(Doc& doc, const std::vector<canvas::Element>& elements, bool bodyless,
                        const canvas::Doc& header) {
  TAVRY_RETURN_IF_ERROR(InitCanvasAs(doc, bodyless, header));
  TAVRY_RETURN_IF_ERROR(ApplyCanvasOps(doc, OpsFor(elements)));
  doc.Put(kRootObjId, "title", NewStr(header.title));
  return true;
}

}  // namespace

// An empty list returns before ApplyOps, which would otherwise make the canvas maps.
base::Result<bool> ApplyCanvasOps(Doc& doc, const std::vector<canvas::Op>& ops) {
  if (ops.empty()) return false;
  return Settle(doc, ApplyOps(doc, ops));
}

// `board` must hold the document's board from before `ops`; only the named elements and the header
// are read again.
base::Result<bool> ApplyCanvasOpsTo(Doc& doc, const std::vector<canvas::Op>& ops, Board& board) {
  TAVRY_ASSIGN_OR_RETURN(bool changed, ApplyCanvasOps(doc, ops));
  // Also when nothing changed: an "add" of a bare id still makes the element's map.
  if (!ops.empty()) Refold(doc, ops, board);
  return changed;
}

base::Result<bool> SyncCanvas(Doc& doc, bool bodyless) {
  if (!HasCanvas(doc)) return false;
  TAVRY_ASSIGN_OR_RETURN(CanvasSync synced, Settle(doc, Sync(doc, bodyless, nullptr)));
  return synced.changed;
}

base::Result<CanvasSync> SyncCanvasTo(Doc& doc, bool bodyless, const KnownBoard& known) {
  if (!HasCanvas(doc)) return CanvasSync{};
  return Settle(doc, Sync(doc, bodyless, &known));
}

// Gives a document without a canvas one made from its body. A body that cannot be read or parsed
// yields false, not an error; AbsorbCanvasText, in contrast, reports a parse failure.
base::Result<bool> EnsureCanvas(Doc& doc, bool bodyless) {
  if (HasCanvas(doc)) return false;
  base::Result<std::string> body = Body(doc);
  if (!body.ok()) return false;
  base::Result<Board> board = ParseBoard(*body);
  if (!board.ok()) return false;
  return Settle(doc, Ensure(doc, bodyless, *board));
}

base::Result<bool> AbsorbCanvasText(Doc& doc, std::string_view text, bool bodyless) {
  TAVRY_ASSIGN_OR_RETURN(Board file, ParseBoard(text));
  return Settle(doc, AbsorbBoard(doc, file, bodyless));
}

// The step owns its elements and header, so it can run after the caller's are gone, and it only
// reads them, so it can run more than once.
FillStep FillCanvas(std::vector<canvas::Element> elements, bool bodyless, canvas::Doc header) {
  return [elements = std::move(elements), bodyless,
          header = std::move(header)](Doc& doc) -> base::Result<void> {
    TAVRY_RETURN_IF_ERROR(Fill(doc, elements, bodyless, header));
    return {};
  };
}

base::Result<Doc> NewWhiteboard(const crdt::ActorId& actor, std::vector<canvas::Element> elements,
                                std::string_view path, bool bodyless, canvas::Doc header,
                                std::string_view folder) {
  // Must be made before the elements and header are moved into the fill step below.
  std::string body = bodyless ? "" : canvas::Marshal(elements, header);
  return Build(actor, body, internal::FileName(path), folder, true,
               {FillCanvas(std::move(elements), bodyless, std::move(header))});
}

}  // namespace tavry::notedoc
