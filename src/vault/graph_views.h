// GraphViews: the engine's note graph spoken in vault paths: the whole snapshot, one note's
// neighbourhood, the graph of a saved view's rows, suggested connections and the graph operators
// of a search query. Edges to mentioning and related notes come from the vault's link side.
//
//   LocalGraph g = vault->graph().LocalGraphOf("Projects/plan.md", GraphQuery{.depth = 2});
//
// Without a graph source every view is empty. Thread safety: any thread; the source is copied
// out of the vault's provider slot and called with no vault lock held.
#ifndef TAVRY_VAULT_GRAPH_VIEWS_H_
#define TAVRY_VAULT_GRAPH_VIEWS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "vault/link_types.h"
#include "vault/providers.h"
#include "vaultsearch/operator_filters.h"

namespace tavry::vault {

class Vault;

class GraphViews {
 public:
  // `vault` owns the views and outlives them.
  explicit GraphViews(const Vault& vault) : vault_(vault) {}
  GraphViews(const GraphViews&) = delete;
  GraphViews& operator=(const GraphViews&) = delete;

  std::shared_ptr<const graph::Snapshot> Graph() const;
  std::optional<graph::NoteID> GraphID(std::string_view path) const;
  // The neighbourhood of one note; empty when the graph or the note is unknown.
  LocalGraph LocalGraphOf(std::string_view path, const GraphQuery& query) const;
  LocalGraph ViewGraph(const std::vector<ViewRow>& rows) const;
  // Suggested connections: mentions, co-cited notes and related notes, each note once under its
  // strongest reason. `limit` 0 or less: no limit.
  std::vector<Possible> PossibleConnections(std::string_view path,
                                            const std::function<bool(const std::string&)>& keep,
                                            const graph::Skip& skip, int64_t limit) const;
  // The predicate of a query's graph operators; nullopt when there are none.
  std::optional<vaultsearch::PathPredicate> GraphFilter(const std::vector<GraphOp>& ops) const;

  // Edges from the note (`id`) to the notes that mention its title, and each such note's first
  // mention; to its related notes, and each such note's record.
  std::pair<std::vector<graph::Edge>, std::map<std::string, UnlinkedMention>> MentionEdges(
      std::string_view path, const graph::NoteID& id) const;
  std::pair<std::vector<graph::Edge>, std::map<std::string, RelatedNote>> RelatedEdges(
      std::string_view path, const graph::NoteID& id) const;
  // A predicate on ids: a node of the snapshot whose path `keep` accepts; null without `keep`.
  graph::Keep KeepOf(const std::shared_ptr<const graph::Snapshot>& snap,
                     const std::function<bool(const std::string&)>& keep) const;

 private:
  std::shared_ptr<GraphSource> Source() const;

  const Vault& vault_;
};

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_GRAPH_VIEWS_H_
