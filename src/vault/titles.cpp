// Titles of notes: the engine's when it runs, else the link index's, else the file name.
#include "notefile/notefile.h"
#include "vault/internal/link_index.h"
#include "vault/vault.h"

namespace tavry::vault {

std::string Vault::Title(std::string_view rel) const {
  // The extension is added first, so that the provider and the link index are asked for the same
  // key.
  std::string path = WithNoteExt(rel);
  if (auto title = providers().TitleFromProvider(path)) return std::move(*title);
  base::MutexLock lock(idx_mu_);
  // The pointer leads into the index, so the title is copied while idx_mu_ is still held.
  if (const std::string* title = IndexLocked().TitleOf(path)) return *title;
  return notefile::BaseName(path);
}

std::map<std::string, std::string> Vault::Titles() const {
  // The provider's map is returned whole; a note it lacks gets no title from the link index.
  if (auto titles = providers().TitlesFromProvider()) return std::move(*titles);
  base::MutexLock lock(idx_mu_);
  const internal::LinkIndex& index = IndexLocked();
  std::map<std::string, std::string> out;
  for (const auto& path : index.Snap().paths) {
    const std::string* title = index.TitleOf(path);
    out[path] = title != nullptr ? *title : notefile::BaseName(path);
  }
  return out;
}

// Answers by position: out[i] belongs to rels[i]. Unlike Title, it adds no extension, and a path
// without a title gives "" rather than the file name.
std::vector<std::string> Vault::TitlesOf(const std::vector<const std::string*>& rels) const {
  std::vector<std::string> out;
  out.reserve(rels.size());
  if (auto titles = providers().TitlesFromProvider()) {
    for (const std::string* rel : rels) {
      auto it = titles->find(*rel);
      out.push_back(it != titles->end() ? it->second : "");
    }
    return out;
  }
  base::MutexLock lock(idx_mu_);
  const internal::LinkIndex& index = IndexLocked();
  for (const std::string* rel : rels) {
    const std::string* title = index.TitleOf(*rel);
    out.push_back(title != nullptr ? *title : "");
  }
  return out;
}

}  // namespace tavry::vault
