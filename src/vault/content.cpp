// Reading notes: from disk, or through the engine's providers when it is running.
#include "base/beneath_fs.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "frontmatter/block.h"
#include "notefile/notefile.h"
#include "vault/internal/rel_of_abs.h"
#include "vault/note_files.h"
#include "vault/vault.h"

namespace tavry::vault {

using base::Error;
using base::Result;

// The path is resolved within the vault first, and a path that fails there is returned as an error
// before the disk is touched. The read then goes by the path relative to the root.
Result<std::string> NoteFiles::ReadNote(std::string_view path) const {
  TAVRY_ASSIGN_OR_RETURN(std::string abs, vault_.Abs(path));
  return base::ReadFileBeneath(vault_.Root(), internal::RelOfAbs(vault_.Root(), abs));
}

Result<std::string> NoteFiles::ReadNoteBody(std::string_view path) const {
  TAVRY_ASSIGN_OR_RETURN(std::string text, ReadNote(path));
  return std::string(frontmatter::Split(text).body);
}

Result<std::string> NoteFiles::NoteContent(std::string_view path) const {
  // A provider's text wins over the file. When it has none for this note, the call goes on to the
  // disk.
  if (auto bodies = vault_.Get(&Providers::bodies)) {
    if (auto body = bodies->NoteBody(std::string(path))) return std::move(*body);
  }
  // Without files there is nothing to fall back on; wrapping ErrNotExist lets callers test for it
  // as for a missing file.
  if (!KeepsFiles())
    return Error::WrapText(base::ErrNotExist.Text() + ": " + std::string(path), base::ErrNotExist);
  return ReadNoteBody(path);
}

Result<std::string> NoteFiles::IndexableContent(std::string_view path) const {
  TAVRY_ASSIGN_OR_RETURN(std::string text, NoteContent(path));
  return vault_.IndexableTextOf(path, text);
}

}  // namespace tavry::vault
