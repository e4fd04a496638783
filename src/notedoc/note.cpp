/*
 * Builds a note document and reads and writes the fields at its root, such as the body, path,
 * title, folder and deletion time. Build puts a whole new note into a single change, and New calls
 * it with the last element of a path as the name. Several writers compare with the current value
 * first, so that nothing is written when nothing changes. SetHeadLayout and SetSchemaVersion leave
 * the commit to their caller, while the other writers commit themselves.
 */
#include "notedoc/note.h"

#include <re2/re2.h>

#include <algorithm>

#include "base/crypto.h"
#include "base/quote.h"
#include "base/trim_space.h"
#include "base/utf8.h"
#include "canvas/board_text.h"
#include "crdt/errors.h"

namespace tavry::notedoc {

using crdt::MapProp;
using crdt::NewInt;
using crdt::NewStr;

crdt::ActorId RandomActor() {
  std::array<uint8_t, 16> raw{};
  base::RandomBytes(raw);
  base::Result<crdt::ActorId> actor = crdt::ActorIdFromHex(base::Hex(raw));
  return actor.ok() ? *actor : crdt::ActorId{};
}

// A pair \r\n and a lone \r each become one \n, so "a\r\nb\rc" gives "a\nb\nc".
std::string NormalizeText(std::string_view text) {
  if (text.find('\r') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '\r') {
      out.push_back(text[i]);
      continue;
    }
    out.push_back('\n');
    if (i + 1 < text.size() && text[i + 1] == '\n') i++;
  }
  return out;
}

std::string ExtractTitle(std::string_view text) {
  // One # followed by a blank is required: "# Plan " gives "Plan", while "## Plan" and "#Plan"
  // give no title. Only the first line is looked at.
  static const re2::RE2 kTitle(R"(^\x{FEFF}?[ \t]*#[ \t]+(.+?)[ \t]*$)");
  if (canvas::IsWhiteboard(text)) return canvas::ExtractTitle(text);
  std::string_view line = text.substr(0, text.find('\n'));
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string title;
  if (!re2::RE2::FullMatch(line, kTitle, &title)) return "";
  return std::string(base::TrimSpace(title));
}

base::Result<Doc> Build(const crdt::ActorId& actor, std::string_view body, std::string_view name,
                        std::string_view folder, bool write_folder,
                        const std::vector<FillStep>& fill) {
  Doc doc = Doc::NewWithActorId(actor);
  TAVRY_ASSIGN_OR_RETURN(ObjId text, doc.PutObject(kRootObjId, "body", crdt::ObjType::kText));
  std::string normal = NormalizeText(body);
  // The title is read from the text as the body holds it, an invalid byte as U+FFFD, as
  // absorbing reads it later.
  if (!base::ValidUTF8(normal)) normal = base::ToValidUTF8(normal);
  if (!normal.empty()) TAVRY_RETURN_IF_ERROR(doc.SpliceText(text, 0, 0, normal));
  doc.Put(kRootObjId, "path", NewStr(std::string(name)));
  doc.Put(kRootObjId, "title", NewStr(ExtractTitle(normal)));
  if (write_folder) doc.Put(kRootObjId, "folder", NewStr(std::string(folder)));
  // The steps run before the commit, so what they write belongs to the "create" change; if one
  // fails, no document is returned.
  for (const FillStep& step : fill) TAVRY_RETURN_IF_ERROR(step(doc));
  doc.Commit("create", CommitTime());
  return doc;
}

namespace {

// "a/b" gives "b", and "a/" gives an empty name, which Place refuses.
std::string_view LastElement(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

base::Result<Doc> New(const crdt::ActorId& actor, std::string_view body, std::string_view path,
                      std::string_view folder) {
  return Build(actor, body, LastElement(path), folder, true, {});
}

base::Result<ObjId> BodyObj(const Reader& r) {
  TAVRY_ASSIGN_OR_RETURN(crdt::ValueWithId got, r.Get(kRootObjId, MapProp("body")));
  return ObjOf(got.id);
}

base::Result<std::string> Body(const Reader& r) {
  TAVRY_ASSIGN_OR_RETURN(ObjId body, BodyObj(r));
  return r.Text(body);
}

std::string ScalarStr(const Reader& r, std::string_view key) { return RStr(r, kRootObjId, key); }

std::optional<std::string> Folder(const Reader& r) {
  std::optional<crdt::ScalarValue> v = RootScalar(r, "folder");
  if (!v) return std::nullopt;
  return std::string(v->Str());
}

void SetFolder(Doc& doc, std::string_view folder) {
  // A missing folder is not equal to an empty one, so setting "" on a note without the field does
  // write it.
  if (Folder(doc) == folder) return;
  doc.Put(kRootObjId, "folder", NewStr(std::string(folder)));
  doc.Commit("path", CommitTime());
}

void SetPath(Doc& doc, std::string_view name) {
  doc.Put(kRootObjId, "path", NewStr(std::string(name)));
  doc.Commit("path", CommitTime());
}

// Folder and name share one commit, and none is made if both already match. The name is checked
// before anything is written.
base::Result<bool> Place(Doc& doc, std::string_view folder, std::string_view path) {
  std::string_view name = LastElement(path);
  if (name.empty()) return base::Error::New("notedoc: " + base::Quote(path) + " names no note");
  bool wrote = false;
  if (Folder(doc) != folder) {
    doc.Put(kRootObjId, "folder", NewStr(std::string(folder)));
    wrote = true;
  }
  if (ScalarStr(doc, "path") != name) {
    doc.Put(kRootObjId, "path", NewStr(std::string(name)));
    wrote = true;
  }
  if (wrote) doc.Commit("path", CommitTime());
  return wrote;
}

void Tombstone(Doc& doc, int64_t at) {
  doc.Put(kRootObjId, "deleted", NewInt(at));
  doc.Commit("delete", CommitTime());
}

void Restore(Doc& doc) {
  // The field is set to 0, not removed, and DeletedAt then reads 0.
  doc.Put(kRootObjId, "deleted", NewInt(0));
  doc.Commit("restore", CommitTime());
}

int64_t DeletedAt(const Reader& r) { return RInt(r, kRootObjId, "deleted"); }

std::optional<std::string> Head(const Reader& r) {
  std::optional<crdt::ScalarValue> v = RootScalar(r, "head");
  if (!v) return std::nullopt;
  return std::string(v->Str());
}

bool SetHead(Doc& doc, std::string_view head) {
  // Unlike the folder, a missing head counts as empty, so setting "" on it writes nothing.
  if (Head(doc).value_or("") == head) return false;
  doc.Put(kRootObjId, "head", NewStr(std::string(head)));
  doc.Commit("head", CommitTime());
  return true;
}

namespace {

// Longer than the words of any layout: a value past it is not one this program wrote.
constexpr size_t kMaxLayout = 64;

}  // namespace

std::optional<std::string> HeadLayout(const Reader& r) {
  std::optional<crdt::ScalarValue> v = RootScalar(r, "headLayout");
  // An overlong value reads as missing, so SetHeadLayout will replace it.
  if (!v || v->Str().size() > kMaxLayout) return std::nullopt;
  return std::string(v->Str());
}

bool SetHeadLayout(Doc& doc, std::string_view layout) {
  if (HeadLayout(doc) == layout) return false;
  doc.Put(kRootObjId, "headLayout", NewStr(std::string(layout)));
  return true;
}

int64_t SchemaVersion(const Reader& r) {
  int64_t best = 0;
  // Concurrent writes can leave several values; of 2 and 3 the answer is 3.
  for (const crdt::ScalarValue& v : Vals(r, kRootObjId, "schema")) best = std::max(best, v.Int());
  return best;
}

bool SetSchemaVersion(Doc& doc, int64_t version) {
  // The version only rises; an equal or lower one is ignored.
  if (SchemaVersion(doc) >= version) return false;
  doc.Put(kRootObjId, "schema", NewInt(version));
  return true;
}

}  // namespace tavry::notedoc
