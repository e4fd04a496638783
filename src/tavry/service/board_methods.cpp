// Whiteboards in the board editor: opened as live documents (by path, or by note id for one
// another vault shares), edited by operations, read again, and saved whole where the vault keeps
// no documents.
#include <fmt/format.h>

#include "canvas/json.h"
#include "canvas/svg.h"
#include "canvas/svg_over.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "tavry/config/feature_marks.h"
#include "tavry/service/method_table.h"
#include "tavry/service/ui_shell.h"
#include "vsync/ids/note_ids.h"

namespace tavry {

namespace {

using appshell::Json;

// Boards are written straight to the page's text: one of ten thousand elements is megabytes.
template <typename T>
base::Result<std::string> Text(const T& record) {
  base::JsonWriter w;
  w.Value(record);
  return w.Finish();
}

// A list argument read record by record with `read`; errors name the position and the record.
template <typename T, typename Read>
base::Result<std::vector<T>> ListArg(const Json& args, size_t i, Read&& read) {
  if (!args.is_array() || i >= args.size() || !args[i].is_array()) {
    return base::Error::New(fmt::format("argument {} is not a list", i + 1));
  }
  std::vector<T> out;
  out.reserve(args[i].size());
  for (const Json& item : args[i]) {
    TAVRY_ASSIGN_OR_RETURN(T one, read(nlohmann::ordered_json(item)));
    out.push_back(std::move(one));
  }
  return out;
}

base::Result<std::string> OpenCanvas(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 0));
  UIShell shell(m.svc, WithRuntime(m.call, rt));
  if (reconcile::Coordinator* c = shell.StoreCoordinator()) {
    TAVRY_ASSIGN_OR_RETURN(reconcile::CanvasDoc doc, c->live().OpenCanvas(path));
    return Text(doc);
  }
  // Without documents the file is the board: no handle, no version.
  TAVRY_ASSIGN_OR_RETURN(std::string text, rt->v->notes().ReadNote(path));
  TAVRY_ASSIGN_OR_RETURN(canvas::Board board, canvas::Parse(text));
  reconcile::CanvasDoc doc;
  doc.elements = std::move(board.elements);
  doc.title = std::move(board.doc.title);
  doc.source = std::move(board.doc.source);
  return Text(doc);
}

base::Result<std::string> OpenSharedCanvas(const MethodCall& m) {
  auto c = m.svc.CoordinatorOf(m.call);
  TAVRY_ASSIGN_OR_RETURN(std::string hex, TextArg(m.args, 0));
  std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(hex);
  if (c == nullptr || !note) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(reconcile::CanvasDoc doc, c->live().OpenCanvasByID(*note));
  return Text(doc);
}

// The vault's windows that show the board read it again: another window's edits reach them from
// nobody else. The page names the board it pushed to (a fourth argument); a name that is no path
// of the vault announces nothing.
void AnnounceCanvasChange(const MethodCall& m) {
  auto rt = CallRuntime(m);
  if (!rt.ok()) return;
  auto path = PathArg(m, *rt, 3);
  if (path.ok()) m.svc.EmitFor(*rt, "canvas:changed", Json::array({*path}));
}

base::Result<std::string> PushCanvasOps(const MethodCall& m) {
  MarkUsed("whiteboards");
  TAVRY_ASSIGN_OR_RETURN(std::string handle, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string base, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::vector<canvas::Op> ops,
                         ListArg<canvas::Op>(m.args, 2, canvas::OpFromJson));
  auto c = m.svc.CoordinatorOf(m.call);
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(reconcile::CanvasResult result,
                         c->live().PushCanvasOps(handle, base, ops));
  if (!ops.empty() && m.args.size() > 3) AnnounceCanvasChange(m);
  return Text(result);
}

// The board's file after the editor's save, laid over the file it replaces: the page holds only
// the elements and the title, so the root's other attributes, the definitions and an imported
// board's kind and source come from the file, and a board another program wrote keeps the bytes
// of what the edit left alone.
std::string SavedBoard(VaultRuntime& rt, const std::string& path,
                       const std::vector<canvas::Element>& elements, std::string title) {
  canvas::Doc doc;
  base::Result<std::string> before = rt.v->notes().ReadNote(path);
  if (before.ok()) {
    if (base::Result<canvas::Board> board = canvas::Parse(*before); board.ok()) {
      doc = std::move(board->doc);
    }
  }
  doc.title = std::move(title);
  std::string written = canvas::Marshal(elements, doc);
  return before.ok() ? canvas::WrittenOver(*before, std::move(written)) : written;
}

base::Result<Json> SaveCanvas(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(std::vector<canvas::Element> elements,
                         ListArg<canvas::Element>(m.args, 1, canvas::ElementFromJson));
  TAVRY_ASSIGN_OR_RETURN(std::string title, TextArg(m.args, 2));
  TAVRY_RETURN_IF_ERROR(SaveNoteText(*rt, path, SavedBoard(*rt, path, elements, std::move(title))));
  return Json();
}

base::Result<std::string> ReadCanvas(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string handle, TextArg(m.args, 0));
  auto c = m.svc.CoordinatorOf(m.call);
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(reconcile::CanvasDoc doc, c->live().ReadCanvas(handle));
  return Text(doc);
}

constexpr int kFirst[] = {0};

constexpr MethodEntry kBoardMethods[] = {
    {"OpenCanvas", nullptr, kFirst, OpenCanvas},
    {"OpenSharedCanvas", nullptr, {}, OpenSharedCanvas},
    {"PushCanvasOps", nullptr, {}, PushCanvasOps},
    {"SaveCanvas", SaveCanvas, kFirst},
    {"ReadCanvas", nullptr, {}, ReadCanvas},
};

}  // namespace

std::span<const MethodEntry> BoardMethods() { return kBoardMethods; }

}  // namespace tavry
