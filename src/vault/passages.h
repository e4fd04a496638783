// AssistantPassages: the passages the assistant hands a language model, picked from one vault:
// the chunks of the searched notes that hold the question's rarest words, within a count and a
// token budget.
//
//   auto picked = vault->passages().Passages("where is the hotel", PageOptions{.max_passages = 4});
//
// Thread safety: any thread; reads the vault's search and text index, which take their own locks.
#ifndef TAVRY_VAULT_PASSAGES_H_
#define TAVRY_VAULT_PASSAGES_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/passage_types.h"

namespace tavry::vault {

class Vault;

class AssistantPassages {
 public:
  // `vault` owns the passages and outlives them.
  explicit AssistantPassages(const Vault& vault) : vault_(vault) {}
  AssistantPassages(const AssistantPassages&) = delete;
  AssistantPassages& operator=(const AssistantPassages&) = delete;

  // The best chunk of each searched note, strongest rare word first; empty when even the best
  // holds only words common to a third of the notes. Fails only with Search's error.
  base::Result<std::vector<Passage>> Passages(std::string_view question,
                                              const PageOptions& opts) const;
  // The chunks of one note that hold the question's words, in text order; fails when the note
  // cannot be read.
  base::Result<std::vector<Passage>> NotePassages(std::string_view rel, std::string_view question,
                                                  const PageOptions& opts) const;
  // The text of each passage named by note and span; "" for one that cannot be found.
  std::vector<std::string> PassageTexts(const std::vector<PassageRef>& refs) const;

 private:
  const Vault& vault_;
};

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_PASSAGES_H_
