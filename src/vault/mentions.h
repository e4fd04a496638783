// Mentions: the notes of one vault that name a note's title without linking to it, and the notes
// close to it in meaning that neither links to nor is linked from it.
//
//   for (const auto& s : vault->mentions().UnlinkedReferences("Garden Plan.md")) Show(s.rel_path);
//
// Thread safety: any thread; providers are copied out of the vault's provider slots and called
// with no vault lock held, the link index is read under the vault's index lock.
#ifndef TAVRY_VAULT_MENTIONS_H_
#define TAVRY_VAULT_MENTIONS_H_

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vault/link_types.h"

namespace tavry::vault {

class Vault;

class Mentions {
 public:
  // `vault` owns the mentions and outlives them.
  explicit Mentions(const Vault& vault) : vault_(vault) {}
  Mentions(const Mentions&) = delete;
  Mentions& operator=(const Mentions&) = delete;

  // The title by which a Markdown note may be mentioned: "" for templates, daily notes, and titles
  // that are too short, not word-like or shared (ignoring case) with another note.
  std::string MentionTitle(std::string_view rel) const;
  // At most 20 notes that name the note's title without linking to it, most mentions first.
  std::vector<UnlinkedSource> UnlinkedReferences(std::string_view rel) const;
  // At most `limit` notes close in meaning from the neighbour search, not linked either way.
  std::vector<RelatedNote> RelatedNotes(std::string_view rel, int limit) const;
  // The notes that link to `rel`: the engine's answer, else the link index's.
  std::set<std::string> LinkingSources(const std::string& rel) const;

 private:
  const Vault& vault_;
};

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_MENTIONS_H_
