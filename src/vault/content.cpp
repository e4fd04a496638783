// Reading notes: from disk, or through the engine's providers when it is running.
#include "base/beneath_fs.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "frontmatter/block.h"
#include "notefile/notefile.h"
#include "vault/internal/rel_of_abs.h"
#include "vault/vault.h"

namespace tavry::vault {

using base::Error;
using base::Result;

Result<std::string> Vault::ReadNote(std::string_view path) const {
  TAVRY_ASSIGN_OR_RETURN(std::string abs, Abs(path));
  return base::ReadFileBeneath(root_, internal::RelOfAbs(root_, abs));
}

Result<std::string> Vault::ReadNoteBody(std::string_view path) const {
  TAVRY_ASSIGN_OR_RETURN(std::string text, ReadNote(path));
  return std::string(frontmatter::Split(text).body);
}

Result<std::string> Vault::NoteContent(std::string_view path) const {
  if (auto bodies = Get(&Providers::bodies)) {
    if (auto body = bodies->NoteBody(std::string(path))) return std::move(*body);
  }
  if (!KeepsFiles())
    return Error::WrapText(base::ErrNotExist.Text() + ": " + std::string(path), base::ErrNotExist);
  return ReadNoteBody(path);
}

Result<std::string> Vault::IndexableContent(std::string_view path) const {
  TAVRY_ASSIGN_OR_RETURN(std::string text, NoteContent(path));
  return IndexableTextOf(path, text);
}

std::optional<std::string> Vault::NotePageText(std::string_view path) const {
  auto p = Get(&Providers::page_text);
  if (!p) return std::nullopt;
  return p->PageText(std::string(path));
}

std::optional<std::string> Vault::NoteImageText(std::string_view path) const {
  auto p = Get(&Providers::page_text);
  if (!p) return std::nullopt;
  return p->ImageText(std::string(path));
}

std::optional<std::string> Vault::TitleFromProvider(std::string_view path) const {
  auto p = Get(&Providers::titles);
  if (!p) return std::nullopt;
  auto title = p->NoteTitle(std::string(path));
  if (!title) return std::nullopt;
  if (title->empty()) return notefile::BaseName(path);
  return title;
}

std::optional<std::map<std::string, std::string>> Vault::TitlesFromProvider() const {
  auto notes = ListNotes();
  if (!notes) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto& n : *notes)
    out[n.rel_path] = n.title.empty() ? notefile::BaseName(n.rel_path) : n.title;
  return out;
}

std::optional<std::vector<std::string>> Vault::BacklinkSourcesFromProvider(
    std::string_view path) const {
  auto p = Get(&Providers::backlinks);
  if (!p) return std::nullopt;
  return p->BacklinkSources(std::string(path));
}

std::optional<std::string> Vault::AssetPathFor(const std::string& id) const {
  auto p = Get(&Providers::asset_paths);
  if (!p) return std::nullopt;
  return p->PathForAsset(id);
}

std::vector<std::string> Vault::BodyChanges() const {
  auto changes = std::dynamic_pointer_cast<NoteBodyChanges>(Get(&Providers::bodies));
  return changes ? changes->ChangedBodies() : std::vector<std::string>{};
}

std::optional<std::vector<VectorHit>> Vault::SearchVectors(const std::string& query,
                                                           int limit) const {
  auto p = Get(&Providers::vectors);
  if (!p) return std::nullopt;
  return p->SearchVectors(query, limit);
}

std::optional<std::map<std::string, TaskList>> Vault::AllTasksFromProvider() const {
  auto p = Get(&Providers::tasks);
  if (!p) return std::nullopt;
  return p->AllNoteTasks();
}

}  // namespace tavry::vault
