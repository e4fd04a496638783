// The note list, writing note files, and the free paths and first texts of new notes.
#include "vault/note_files.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include "atomicfile/atomicfile.h"
#include "base/beneath_fs.h"
#include "base/path.h"
#include "base/trim_space.h"
#include "canvas/svg.h"
#include "notefile/notefile.h"
#include "vault/internal/rel_of_abs.h"
#include "vault/vault.h"

namespace tavry::vault {

using base::Result;

namespace {

constexpr mode_t kNoteMode = 0644;

// An empty folder is the vault's root, so the name stands alone with no leading slash.
std::string Join(std::string_view folder, std::string_view name) {
  return folder.empty() ? std::string(name) : std::string(folder) + "/" + std::string(name);
}

// The heading of a new note: the trimmed title, else its path's last element without `ext`.
std::string HeadingOf(std::string_view title, const std::string& path, std::string_view ext) {
  // A given title is kept whatever number the path got: "Taken" stored at "Taken 2.md" is headed
  // "Taken". Without a title, "Projects/Untitled 2.md" gives "Untitled 2".
  if (!title.empty()) return std::string(title);
  std::string last = base::BasePath(path);
  if (last.ends_with(ext)) last.resize(last.size() - ext.size());
  return last;
}

std::string EmptyBoard(const std::string& title, std::string_view kind, std::string_view source) {
  canvas::Doc doc;
  doc.title = title;
  doc.kind = kind;
  doc.source = source;
  return canvas::Marshal({}, doc);
}

// The fallback only names the file. The board's title then comes from the path, so a second
// unnamed whiteboard is titled "Untitled whiteboard 2", number included.
std::pair<std::string, std::string> PlanBoard(const NoteFiles& v, std::string_view folder,
                                              std::string_view title, std::string_view fallback,
                                              std::string_view kind, std::string_view source) {
  std::string_view trimmed = base::TrimSpace(title);
  std::string path = v.UniqueNotePath(
      folder, notefile::NameForTitle(trimmed.empty() ? fallback : trimmed), ".svg");
  return {path, EmptyBoard(HeadingOf(trimmed, path, ".svg"), kind, source)};
}

}  // namespace

Result<void> NoteFiles::WriteNote(std::string_view path, std::string_view text) {
  std::string rel = WithNoteExt(path);
  TAVRY_ASSIGN_OR_RETURN(std::string abs, vault_.Abs(rel));
  struct stat st;
  // Must be asked before the write, since afterwards the file exists either way and a new note
  // could not be told from an old one.
  bool existed = stat(abs.c_str(), &st) == 0;
  // A temporary file renamed over the note, never a truncation in place: a crash or a full disk
  // midway leaves the old note whole.
  TAVRY_RETURN_IF_ERROR(atomicfile::WriteKeepingModeBeneath(
      vault_.Root(), internal::RelOfAbs(vault_.Root(), abs), text, kNoteMode));
  // An old note has just its own entry renewed from the text at hand; a new one drops the index,
  // which is rebuilt when next needed.
  if (existed) {
    vault_.links().ReindexNote(rel, text);
  } else {
    vault_.links().InvalidateLinks();
  }
  return base::Ok();
}

bool NoteFiles::NotePathTaken(std::string_view path) const {
  auto abs = vault_.Abs(path);
  if (!abs.ok()) return false;
  struct stat st;
  // lstat does not follow links, so a symbolic link whose target is missing still takes its name.
  if (lstat(abs->c_str(), &st) == 0) return true;
  return KnowsNote(path);
}

std::string NoteFiles::UniqueNotePath(std::string_view folder, std::string_view base,
                                      std::string_view ext) const {
  // With "Plan.md" and "Plan 2.md" taken, the loop tries "Plan.md", "Plan 2.md" and then returns
  // "Plan 3.md". The number goes before the extension.
  std::string candidate = Join(folder, std::string(base) + std::string(ext));
  // Ends: every taken number is a file on disk or a listed note, and there are finitely many.
  for (int n = 2; NotePathTaken(candidate); n++) {
    candidate = Join(folder, fmt::format("{} {}{}", base, n, ext));
  }
  return candidate;
}

// Unlike PlanNote it looks for no other name and has no "Untitled" fallback of its own: an empty
// title goes to NameForTitle as it is.
std::pair<std::string, bool> NoteFiles::NotePathFor(std::string_view folder,
                                                    std::string_view title) const {
  std::string path = Join(folder, notefile::NameForTitle(base::TrimSpace(title)) + ".md");
  // Must be computed before the return moves `path` away.
  bool taken = NotePathTaken(path);
  return {std::move(path), taken};
}

// The file name and the heading may differ: the title "a/b: c?" gives the path "ab c.md" but the
// text "# a/b: c?", because NameForTitle shapes the name alone.
std::pair<std::string, std::string> NoteFiles::PlanNote(std::string_view folder,
                                                        std::string_view title) const {
  std::string_view trimmed = base::TrimSpace(title);
  std::string path =
      UniqueNotePath(folder, notefile::NameForTitle(trimmed.empty() ? "Untitled" : trimmed), ".md");
  return {path, "# " + HeadingOf(trimmed, path, ".md") + "\n\n"};
}

std::pair<std::string, std::string> NoteFiles::PlanWhiteboard(std::string_view folder,
                                                              std::string_view title) const {
  return PlanBoard(*this, folder, title, "Untitled whiteboard", "", "");
}

std::pair<std::string, std::string> NoteFiles::PlanDocument(std::string_view folder,
                                                            std::string_view title,
                                                            std::string_view source) const {
  return PlanBoard(*this, folder, title, "Untitled document", "document", source);
}

Result<std::string> NoteFiles::CreateNote(std::string_view folder, std::string_view title) {
  auto [path, text] = PlanNote(folder, title);
  TAVRY_RETURN_IF_ERROR(WriteNote(path, text));
  return path;
}

// WriteNote leaves the ".svg" path as it is, adding no ".md", so the path returned is the one
// written.
Result<std::string> NoteFiles::CreateWhiteboard(std::string_view folder, std::string_view title) {
  auto [path, text] = PlanWhiteboard(folder, title);
  TAVRY_RETURN_IF_ERROR(WriteNote(path, text));
  return path;
}

// Asked afresh on each call, so a provider set after the vault was opened takes over from the
// opening function's answer.
bool NoteFiles::KeepsFiles() const {
  if (auto p = vault_.Get(&Providers::plain_files)) return p->KeepsPlainFiles();
  if (vault_.plain_files_at_) return vault_.plain_files_at_();
  return true;
}

NoteEntries NoteFiles::ListNotes() const {
  auto list = vault_.Get(&Providers::list);
  if (!list) return nullptr;
  NoteEntries notes = list->ListNotes();
  // A provider that returns null counts as an empty list, which leaves null to mean that there is
  // no provider at all.
  return notes ? notes : std::make_shared<const std::vector<NoteEntry>>();
}

// Without a provider the result is empty; folders on disk are not looked up here.
std::vector<std::string> NoteFiles::ListFolders() const {
  auto list = vault_.Get(&Providers::list);
  return list ? list->ListFolders() : std::vector<std::string>{};
}

// An exact, case-sensitive comparison over the whole list, so each call costs a full scan. Without
// a provider no note is known, even one that exists on disk.
bool NoteFiles::KnowsNote(std::string_view path) const {
  auto notes = ListNotes();
  if (!notes) return false;
  for (const auto& n : *notes) {
    if (n.rel_path == path) return true;
  }
  return false;
}

}  // namespace tavry::vault
