#include "notedoc/remint.h"

#include "base/error.h"
#include "crdt/errors.h"
#include "notedoc/assets.h"
#include "notedoc/board.h"
#include "notedoc/comments.h"
#include "notedoc/file_name.h"
#include "notedoc/note.h"

namespace tavry::notedoc {

using crdt::MapProp;
using crdt::NewStr;

namespace {

// The winning value of a root key; nullopt when the key is absent. Other read errors are returned.
base::Result<std::optional<crdt::ValueWithId>> RootValue(const Doc& doc, std::string_view key) {
  base::Result<crdt::ValueWithId> got = doc.Get(kRootObjId, MapProp(std::string(key)));
  if (got.ok()) return std::optional<crdt::ValueWithId>(*std::move(got));
  if (got.error() == crdt::ErrNotFound) return std::optional<crdt::ValueWithId>();
  return got.error();
}

std::optional<std::string> StringOf(const std::optional<crdt::ValueWithId>& v) {
  if (!v || v->value.is_object || v->value.scalar.Type() != crdt::ScalarType::kString) {
    return std::nullopt;
  }
  return std::string(v->value.scalar.Str());
}

// What Reconstitute has to write, all read before anything is written.
struct Repair {
  bool body = false;      // "body" holds no text object
  std::string body_text;  // the text a string stored there held
  std::optional<std::string> folder, name, title;

  bool Any() const { return body || folder || name || title; }
};

// `want` when the root key does not already hold it (absent reads as "").
base::Result<std::optional<std::string>> Differs(const Doc& doc, std::string_view key,
                                                 std::string_view want) {
  TAVRY_ASSIGN_OR_RETURN(std::optional<crdt::ValueWithId> got, RootValue(doc, key));
  if (StringOf(got).value_or("") == want && (got || want.empty())) {
    return std::optional<std::string>();
  }
  return std::optional<std::string>(want);
}

base::Result<Repair> Plan(const Doc& doc, std::string_view path, std::string_view folder) {
  Repair r;
  TAVRY_ASSIGN_OR_RETURN(std::optional<crdt::ValueWithId> body, RootValue(doc, "body"));
  if (!body || !body->value.is_object || body->value.obj_type != crdt::ObjType::kText) {
    r.body = true;
    r.body_text = NormalizeText(StringOf(body).value_or(""));
  }
  TAVRY_ASSIGN_OR_RETURN(std::optional<crdt::ValueWithId> had_folder, RootValue(doc, "folder"));
  if (!had_folder || StringOf(had_folder) != folder) r.folder = std::string(folder);
  TAVRY_ASSIGN_OR_RETURN(r.name, Differs(doc, "path", internal::FileName(path)));
  std::string want = r.body && !HasCanvas(doc) ? ExtractTitle(r.body_text) : WantTitle(doc);
  if (!want.empty()) {
    TAVRY_ASSIGN_OR_RETURN(r.title, Differs(doc, "title", want));
  }
  return r;
}

// A loaded history that does not decode is kept only while nothing is added to it: one change on
// top and the document can never be saved again, every entry it still reads lost with it. A copy
// with one change tells, at the cost of one save of the document.
base::Result<void> CheckHistory(Doc& doc) {
  Doc probe = doc.Fork();
  probe.Put(kRootObjId, "path", NewStr(""));
  TAVRY_RETURN_IF_ERROR(probe.Save());
  return {};
}

base::Result<bool> Restore(Doc& doc, std::string_view path, std::string_view folder) {
  TAVRY_ASSIGN_OR_RETURN(Repair r, Plan(doc, path, folder));
  if (!r.Any()) return false;
  TAVRY_RETURN_IF_ERROR(CheckHistory(doc));
  if (r.body) {
    TAVRY_ASSIGN_OR_RETURN(ObjId text, doc.PutObject(kRootObjId, "body", crdt::ObjType::kText));
    if (!r.body_text.empty()) TAVRY_RETURN_IF_ERROR(doc.SpliceText(text, 0, 0, r.body_text));
  }
  for (auto [key, value] :
       {std::pair{"folder", &r.folder}, {"path", &r.name}, {"title", &r.title}}) {
    if (*value) doc.Put(kRootObjId, key, NewStr(**value));
  }
  doc.Commit("absorb", CommitTime());
  return true;
}

base::Result<Doc> Copy(const crdt::ActorId& actor, const Doc& source) {
  TAVRY_ASSIGN_OR_RETURN(std::string body, Body(source));
  std::string path = ScalarStr(source, "path");
  std::optional<std::string> folder = Folder(source);
  std::string_view name = folder ? internal::FileName(path) : std::string_view(path);
  std::optional<FillStep> board;
  if (IsWhiteboard(source)) {
    TAVRY_ASSIGN_OR_RETURN(Board read, ReadCanvas(source));
    bool bodyless = CanvasSchemaOf(source) >= 2;
    if (bodyless) body.clear();
    board = FillCanvas(std::move(read.elements), bodyless, std::move(read.header));
  }
  FillStep fill = [&](Doc& doc) -> base::Result<void> {
    if (board) TAVRY_RETURN_IF_ERROR((*board)(doc));
    TAVRY_RETURN_IF_ERROR(CopyComments(doc, source));
    return CopyNoteAssets(doc, source);
  };
  return Build(actor, body, name, folder.value_or(""), folder.has_value(), {fill});
}

}  // namespace

base::Result<Doc> Remint(const crdt::ActorId& actor, const Doc& source) {
  return Copy(actor, source);
}

std::string WantTitle(const Reader& r) {
  if (HasCanvas(r)) return CanvasFrom(r).header.title;
  base::Result<std::string> body = Body(r);
  return body.ok() ? ExtractTitle(*body) : "";
}

base::Result<bool> Reconstitute(Doc& doc, std::string_view path, std::string_view folder) {
  return Settle(doc, Restore(doc, path, folder));
}

}  // namespace tavry::notedoc
