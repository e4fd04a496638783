// NoteFilters: the note filters of a search query's operators over one vault: the people a note
// mentions and its comment threads (from the mentions provider and its extensions), the agents
// that edited it (from the agents provider), its front matter and its tasks; and the sources
// every operator filter reads.
//
//   auto open = vault->filters().TaskFilter(vaultsearch::ParseQuery("task:open"), vault->Now());
//
// A filter is nullopt when its operator was not given. Thread safety: any thread; providers are
// copied out of the vault's provider slots and called with no vault lock held.
#ifndef TAVRY_VAULT_NOTE_FILTERS_H_
#define TAVRY_VAULT_NOTE_FILTERS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vaultsearch/operator_filters.h"
#include "vaultsearch/query.h"

namespace tavry::vault {

class Vault;

// A test on vault paths, as the query operators build them.
using PathPredicate = vaultsearch::PathPredicate;

class NoteFilters {
 public:
  // `vault` owns the filters and outlives them.
  explicit NoteFilters(const Vault& vault) : vault_(vault) {}
  NoteFilters(const NoteFilters&) = delete;
  NoteFilters& operator=(const NoteFilters&) = delete;

  // Passes a note that mentions, for every target, one of the people the target names. Without
  // the mentions provider, passes nothing.
  std::optional<PathPredicate> MentionFilter(const std::vector<std::string>& targets) const;
  // Passes a note edited by an agent whose name matches each name ("agent" and "agents" match
  // any agent, others compare ignoring case). Without NoteAgents, passes nothing.
  std::optional<PathPredicate> AgentFilter(const std::vector<std::string>& names) const;
  // Passes a note whose comment threads fit each word: "me" (the user takes part in an open
  // thread), "open", "resolved", anything else (some thread). Without NoteComments, passes nothing.
  std::optional<PathPredicate> CommentFilter(const std::vector<std::string>& words) const;
  // The predicate of the query's property filters at `now_ms`; nullopt when it has none.
  std::optional<PathPredicate> PropFilterOf(const vaultsearch::ParsedQuery& q,
                                            int64_t now_ms) const;
  // The note filter of the query's task, due and do operators; nullopt when it has none.
  std::optional<PathPredicate> TaskFilter(const vaultsearch::ParsedQuery& q, int64_t now_ms) const;

  // What the filters of a query's operators test: these filters, the vault's graph filter, its
  // notes' front matter and tasks, and its templates folder.
  vaultsearch::OperatorSources OperatorSourcesOf() const;

 private:
  const Vault& vault_;
};

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_NOTE_FILTERS_H_
