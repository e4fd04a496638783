// The unplaced-note audit and its repair: notes whose documents record no folder, or a file name
// that still carries the folders above it, are found and placed by a folder id and a bare name.
#include <fmt/format.h>

#include <algorithm>

#include "base/quote.h"
#include "i18n/i18n.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/vault_check.h"

namespace tavry::reconcile {

namespace {

// Finds notes whose record has no folder or has a slash in its path, and rewrites their documents
// to a folder id and a bare name. The audit reads the cached records, while the repair loads each
// document, so the records have to be replaced at the end of a repair before an audit can see its
// result. For each note PlaceFor chooses the folder and name and PlaceUnplaced writes them; the
// files are moved afterwards in one pass.
constexpr char kUnplacedKind[] = "unplaced-note";

// A name that can stand as one element of a path on disk. The recorded path comes from a
// replicated document, which any device of the vault may have written.
bool IsFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char ch) {
    // Without the cast, a UTF-8 byte above 0x7f could be negative where char is signed, and would
    // be refused as a control character.
    const auto u = static_cast<unsigned char>(ch);
    return u < 0x20 || u == 0x7f || ch == '\\';
  });
}

// Every element of a vault path is a file name.
bool IsVaultPath(std::string_view path) {
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    // For the last element the length wraps to a huge count, which substr cuts to what is left.
    // "x//f.md" yields "x" and then "", so it is refused.
    if (!IsFileName(path.substr(start, slash - start))) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// The part after the last "/", and the part before it ("" for none).
std::string_view LastElement(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
std::string_view FolderPart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

base::Error NotAFileName(std::string_view name) {
  return base::Error::New(fmt::format("reconcile: {} is not a file name", base::Quote(name)));
}

}  // namespace

void WriteJson(base::JsonWriter& w, const Finding& f) {
  w.BeginObject()
      .Field("kind", f.kind)
      .FieldUnlessEmpty("path", f.path)
      .FieldUnlessEmpty("note", f.note)
      .Field("detail", f.detail)
      .Field("repairable", f.repairable);
  if (f.keepable) w.Field("keepable", true);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const RepairFailure& f) {
  w.BeginObject().Field("path", f.path).Field("detail", f.detail).EndObject();
}

std::string UnplacedShape(const NoteRecord& rec) {
  // Tested first, so a note with no folder and the path "x/y/z.md" is reported for the folder
  // alone.
  if (!rec.has_folder) return i18n::Tr("records no folder");
  if (rec.recorded_path.find('/') == std::string::npos) return "";
  return i18n::Tr("records the folders above it in its name");
}

void FolderTree::AuditPlacement(VaultReport& report) {
  std::vector<Finding> found;
  for (const auto& [note, rec] : cx_.states.All()) {
    if (vsync::IsReserved(note)) continue;
    const std::string shape = UnplacedShape(rec);
    if (shape.empty()) continue;
    auto path = cx_.index.PathForID(note);
    // A note that has no path in the index is still reported when it is deleted, under the path
    // its document recorded.
    if (!path && !rec.deleted) continue;
    Finding f;
    f.kind = kUnplacedKind;
    f.path = path ? *path : rec.recorded_path;
    f.note = vsync::NoteHex(note);
    f.detail =
        i18n::Tr("this note's document %s (%q); a note is placed by a folder id and its name alone",
                 {shape, rec.recorded_path});
    f.repairable = true;
    found.push_back(std::move(f));
  }
  // Only the new findings are sorted, before they are appended, so those already in the report
  // keep their order.
  std::sort(found.begin(), found.end(),
            [](const Finding& a, const Finding& b) { return a.note < b.note; });
  report.findings.insert(report.findings.end(), found.begin(), found.end());
}

base::Result<std::pair<std::string, std::string>> FolderTree::PlaceFor(bool has_path,
                                                                       const vsync::NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, cx_.docs->Load(note));
  const std::string recorded = notedoc::ScalarStr(doc, "path");
  const std::string name(LastElement(recorded));
  // Covers an empty path and one that ends in a slash, such as "./".
  if (name.empty()) {
    return base::Error::New(fmt::format("the document names no note ({})", base::Quote(recorded)));
  }
  if (!IsFileName(name)) return NotAFileName(name);
  // A recorded folder wins over the folders in the name: "a/b.md" keeps its folder id and becomes
  // "b.md".
  if (auto folder = notedoc::Folder(doc)) return std::pair{*folder, name};
  std::string path = recorded;
  if (has_path) {
    // The whole path is checked before EnsureFolders runs, so a refused path such as
    // "x/../../b.md" registers no folder.
    if (!IsVaultPath(path)) return NotAFileName(path);
    // The note may hold the path itself; only another holder forces a new name, as when "x/y/q.md"
    // becomes "x/y/q (2).md".
    if (auto holder = cx_.index.IDForPath(path); holder && *holder != note)
      path = vault_.FreePathFor(path);
    TAVRY_RETURN_IF_ERROR(cx_.registry->EnsureFolders(path, true));
  }
  const std::string_view dir = FolderPart(path);
  // Looked up after EnsureFolders, which may just have made the id. A note without an indexed path
  // skips that step and finds only folders that already exist.
  const std::string id = dir.empty() ? std::string() : cx_.folders.IdAt(dir);
  // An empty id is right for a note at the vault root. The name comes from path, not recorded,
  // because FreePathFor may have changed it.
  if (dir.empty() || !id.empty()) return std::pair{id, std::string(LastElement(path))};
  // The folder has no id, as for a trashed "old/t.md" when "old" is not registered: the note is
  // placed at the root as "t.md".
  return std::pair{std::string(), name};
}

base::Result<void> FolderTree::PlaceUnplaced(bool has_path, const vsync::NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(auto place, PlaceFor(has_path, note));
  // Holds place by reference, so it must not be kept beyond this call.
  auto fn = [&place](crdt::Doc& doc) { return notedoc::Place(doc, place.first, place.second); };
  if (auto rel = cx_.index.PathForID(note)) {
    auto reshaped = cx_.engine->edits().ReshapeNote(*rel, fn);
    if (!reshaped.ok()) return reshaped.error();
    return base::Ok();
  }
  return cx_.engine->edits().ReshapeByID(fn, note);
}

std::vector<RepairFailure> FolderTree::RepairUnplaced(const std::vector<vsync::NoteID>& notes) {
  std::vector<RepairFailure> failures;
  bool moved = false;
  for (const vsync::NoteID& note : notes) {
    // Read before the document is reshaped; it names the note in a failure and tells whether there
    // is an indexed path to move.
    auto rel = cx_.index.PathForID(note);
    if (auto placed = PlaceUnplaced(rel.has_value(), note); !placed.ok()) {
      failures.push_back(
          {rel.value_or(""),
           i18n::Tr("the note could not be placed in its folder: %v", {placed.error()})});
    } else if (rel) {
      moved = true;
    }
  }
  // Runs once after the loop, when the documents of all the placed notes are written.
  if (moved) RekeyNotesToDerivedPaths();
  int loads = 0;
  // Done even when nothing moved, since a trashed note's document may have changed too. If the
  // refresh fails, the old records stay.
  if (auto records = vault_.RefreshedRecords(&loads); records.ok())
    cx_.states.Replace(*std::move(records));
  return failures;
}

}  // namespace tavry::reconcile
