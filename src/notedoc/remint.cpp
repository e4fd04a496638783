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
  return v->value.scalar.Str();
}

// Makes "body" a text object unless it is one; a string stored there is kept as its text.
base::Result<bool> RestoreBody(Doc& doc) {
  TAVRY_ASSIGN_OR_RETURN(std::optional<crdt::ValueWithId> body, RootValue(doc, "body"));
  if (body && body->value.is_object && body->value.obj_type == crdt::ObjType::kText) return false;
  std::string keep = StringOf(body).value_or("");
  TAVRY_ASSIGN_OR_RETURN(ObjId text, doc.PutObject(kRootObjId, "body", crdt::ObjType::kText));
  if (!keep.empty()) TAVRY_RETURN_IF_ERROR(doc.SpliceText(text, 0, 0, NormalizeText(keep)));
  return true;
}

// Puts a root string unless it already holds `want`.
base::Result<bool> RestoreString(Doc& doc, std::string_view key, std::string_view want) {
  TAVRY_ASSIGN_OR_RETURN(std::optional<crdt::ValueWithId> got, RootValue(doc, key));
  if (StringOf(got).value_or("") == want && (got || want.empty())) return false;
  doc.Put(kRootObjId, key, NewStr(std::string(want)));
  return true;
}

base::Result<bool> Restore(Doc& doc, std::string_view path, std::string_view folder) {
  TAVRY_ASSIGN_OR_RETURN(bool body, RestoreBody(doc));
  TAVRY_ASSIGN_OR_RETURN(std::optional<crdt::ValueWithId> had_folder, RootValue(doc, "folder"));
  bool folder_wrote = false;
  if (!had_folder || StringOf(had_folder) != folder) {
    doc.Put(kRootObjId, "folder", NewStr(std::string(folder)));
    folder_wrote = true;
  }
  TAVRY_ASSIGN_OR_RETURN(bool name, RestoreString(doc, "path", internal::FileName(path)));
  bool title = false;
  if (std::string want = WantTitle(doc); !want.empty()) {
    TAVRY_ASSIGN_OR_RETURN(title, RestoreString(doc, "title", want));
  }
  bool wrote = body || folder_wrote || name || title;
  if (wrote) doc.Commit("absorb", CommitTime());
  return wrote;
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
