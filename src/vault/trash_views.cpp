// Which notes trashing a path affects, so that the engine can mark them deleted afterwards.
#include <sys/stat.h>

#include "vault/moves.h"
#include "vault/vault.h"

namespace tavry::vault {

namespace {

// An empty path covers everything, and an exact match covers that note alone. Otherwise the path
// is taken as a folder; the added slash keeps "Projects" from covering "ProjectsOld/c.md".
std::vector<std::string> Covered(const std::vector<std::string>& paths, const std::string& path) {
  if (path.empty()) return paths;
  for (const auto& p : paths) {
    if (p == path) return {p};
  }
  std::vector<std::string> out;
  std::string prefix = path + "/";
  for (const auto& p : paths) {
    if (p.starts_with(prefix)) out.push_back(p);
  }
  return out;
}

}  // namespace

std::vector<std::string> NoteMoves::NotesUnder(std::string_view path) const {
  std::string rel(path);
  // With a note list the disk is not consulted, so a file that is not listed gives an empty
  // result.
  if (auto notes = vault_.notes().ListNotes()) {
    std::vector<std::string> paths;
    for (const auto& n : *notes) paths.push_back(n.rel_path);
    return Covered(paths, rel);
  }
  auto abs = vault_.Abs(rel);
  struct stat st;
  if (!abs.ok() || stat(abs->c_str(), &st) != 0) return {};
  if (S_ISDIR(st.st_mode)) {
    std::vector<std::string> paths;
    // Walks the whole vault and filters afterwards, so both sources share the matching in Covered.
    vault_.WalkNotes([&](const std::string& note, const FileInfo&) { paths.push_back(note); });
    return Covered(paths, rel);
  }
  if (IsNoteFile(rel)) return {rel};
  return {};
}

}  // namespace tavry::vault
