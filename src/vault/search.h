// NoteSearch: the search box of one vault, and the text index and note-text cache it reads: names,
// bodies and meaning fused into one order, filtered by the query's operators.
//
//   TAVRY_ASSIGN_OR_RETURN(auto hits, vault->search().Search("garden task:open"));
//
// The index is built on first use, from the cache ("state/notetext.json") where a note's listed
// update time and size still match its stamp. Thread safety: any thread; the index is read and
// changed under the vault's index lock, providers are called with no vault lock held.
#ifndef TAVRY_VAULT_SEARCH_H_
#define TAVRY_VAULT_SEARCH_H_

#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "textindex/index.h"
#include "vault/search_types.h"
#include "vaultsearch/query.h"

namespace tavry::vault {

class Vault;

class NoteSearch {
 public:
  // `vault` owns the search and outlives it.
  explicit NoteSearch(Vault& vault) : vault_(vault) {}
  NoteSearch(const NoteSearch&) = delete;
  NoteSearch& operator=(const NoteSearch&) = delete;

  // The text index brought in step with the note list (built on first use, from the cache where
  // the stamps still match).
  std::shared_ptr<textindex::Index> ContentIndex() const;
  // Re-reads one note's indexable text into the index, building the index first when it is not
  // held: the text may have changed while the note's stamp did not, and the note-text cache is
  // not trusted for it again until a listing stamps it.
  void ReindexNoteFromStore(std::string_view rel);
  // Brings the index up to date and writes the note-text cache.
  void PrewarmSearch();
  // Writes "state/notetext.json" when it is owed; failures are logged and leave it owed.
  void SaveNoteTexts();
  // Fails only when the folder tree or walk of the disk fails (no note list attached).
  base::Result<std::vector<SearchResult>> Search(std::string_view query) const;
  // The same for a query already parsed.
  base::Result<std::vector<SearchResult>> Search(const vaultsearch::ParsedQuery& query) const;

 private:
  Vault& vault_;
};

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_SEARCH_H_
