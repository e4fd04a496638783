// NoteFiles: the notes of one vault: the note list, reading a note (from the engine when it
// knows the note, else from disk), writing note files, and the free paths and first texts of
// new notes, whiteboards and imported-document boards.
//
//   TAVRY_ASSIGN_OR_RETURN(std::string rel, vault->notes().CreateNote("Projects", "Plan"));
//   TAVRY_ASSIGN_OR_RETURN(std::string body, vault->notes().NoteContent(rel));
//
// Thread safety: any thread; a write replaces the whole file at once and then re-indexes it.
#ifndef TAVRY_VAULT_NOTE_FILES_H_
#define TAVRY_VAULT_NOTE_FILES_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "vault/providers.h"

namespace tavry::vault {

class Vault;

// Element id to page number, for a board made from an imported document.
using MarkPages = std::map<std::string, int64_t>;

// The distinct page numbers of the ids found in the marks, ascending.
std::vector<int64_t> PagesOf(const std::optional<MarkPages>& marks,
                             const std::vector<std::string>& ids);

class NoteFiles {
 public:
  // `vault` owns the notes and outlives them.
  explicit NoteFiles(Vault& vault) : vault_(vault) {}
  NoteFiles(const NoteFiles&) = delete;
  NoteFiles& operator=(const NoteFiles&) = delete;

  // Whether the vault keeps its notes as plain files: the provider's answer, else the opening
  // function's, else true.
  bool KeepsFiles() const;
  // The note list, or null when no note-list provider is set.
  NoteEntries ListNotes() const;
  std::vector<std::string> ListFolders() const;
  bool KnowsNote(std::string_view path) const;
  base::Result<std::string> ReadNote(std::string_view path) const;
  // ReadNote without the front-matter block.
  base::Result<std::string> ReadNoteBody(std::string_view path) const;
  // Replaces the whole file (".md" appended when `path` names no note file) atomically: a reader
  // or a crash sees the old text or the new one. A new file gets mode 0644 less the umask, an
  // existing one keeps its mode; missing folders are made (0755). Then re-indexes the note, or
  // drops the link index for a new one. Acts on disk whatever the plain-files mode.
  base::Result<void> WriteNote(std::string_view path, std::string_view text);
  // A free path and the first text of a new note, whiteboard or imported-document board in
  // `folder`, named for `title` ("Untitled", "Untitled whiteboard", "Untitled document" when
  // empty); nothing is written.
  std::pair<std::string, std::string> PlanNote(std::string_view folder,
                                               std::string_view title) const;
  std::pair<std::string, std::string> PlanWhiteboard(std::string_view folder,
                                                     std::string_view title) const;
  std::pair<std::string, std::string> PlanDocument(std::string_view folder, std::string_view title,
                                                   std::string_view source) const;
  // Plan, then WriteNote; the written path.
  base::Result<std::string> CreateNote(std::string_view folder, std::string_view title);
  base::Result<std::string> CreateWhiteboard(std::string_view folder, std::string_view title);
  // The path a note of this title has in `folder`, unnumbered, and whether it is taken.
  std::pair<std::string, bool> NotePathFor(std::string_view folder, std::string_view title) const;
  // `folder`/`base``ext`, else "`base` N`ext`" for the first N from 2 whose path is free.
  std::string UniqueNotePath(std::string_view folder, std::string_view base,
                             std::string_view ext) const;
  // Taken: a file or folder on disk (whatever the plain-files mode), or a note the note list
  // knows. A path outside the vault counts as free, so that writing it reports the escape.
  bool NotePathTaken(std::string_view path) const;
  // The engine's body when it knows the note; else the body on disk, or "file does not exist:
  // <path>" when the vault keeps no plain files.
  base::Result<std::string> NoteContent(std::string_view path) const;
  // The text the link index and search read: IndexableTextOf over NoteContent.
  base::Result<std::string> IndexableContent(std::string_view path) const;
  // For a board of an imported document: its live pages with a number, and the highlights
  // anchored on them; nullopt for anything else or when the map would be empty.
  std::optional<MarkPages> MarkPagesOf(std::string_view rel) const;

 private:
  Vault& vault_;
};

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_NOTE_FILES_H_
