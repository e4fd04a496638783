/*
 * Answers questions asked in vault paths by turning them into ids, querying a shared snapshot of
 * the graph, and turning the resulting ids back into paths. Graph and GraphID each fetch the
 * source on their own, so a snapshot can come without an id, or an id can have no node in the
 * snapshot; callers check for both. Mentions and related notes are computed per call and handed to
 * the snapshot as extra edges. GraphFilter runs its set queries up front and returns a predicate
 * that keeps the snapshot alive.
 */
#include "vault/graph_views.h"

#include <algorithm>
#include <set>

#include "notefile/notefile.h"
#include "vault/vault.h"

namespace tavry::vault {
namespace {

// The whiteboard test comes first, so a node that is both a whiteboard and a daily note reports
// "whiteboard".
std::string NodeKind(const graph::Node& n) {
  if (n.whiteboard) return "whiteboard";
  return n.daily ? "daily" : "note";
}

std::string NodeTitle(const graph::Node& n) {
  return n.title.empty() ? notefile::BaseName(n.path) : n.title;
}

// How many notes PossibleConnections asks the neighbour search for.
constexpr int kRelatedCandidates = 12;
// How many related notes the "related" operator of a query passes.
constexpr int kRelatedForFilter = 50;

}  // namespace

// Edges run from the asked note to the mentioning one, although the mention stands in the other
// note's text. The map is keyed by path so that PossibleConnections can look it up by node path.
std::pair<std::vector<graph::Edge>, std::map<std::string, UnlinkedMention>>
GraphViews::MentionEdges(std::string_view path, const graph::NoteID& id) const {
  std::vector<graph::Edge> edges;
  std::map<std::string, UnlinkedMention> first;
  for (const auto& source : vault_.mentions().UnlinkedReferences(path)) {
    auto other = GraphID(source.rel_path);
    // An edge needs an id at both ends, and the emptiness test is what makes mentions[0] below
    // valid.
    if (!other || source.mentions.empty()) continue;
    first.emplace(source.rel_path, source.mentions[0]);
    // The count adds `more` to the listed mentions: 3 listed with `more` at 2 give 5.
    edges.push_back(graph::Edge{id, *other, graph::Kind::kMention, "",
                                static_cast<int64_t>(source.mentions.size()) + source.more, 0, ""});
  }
  return {edges, first};
}

std::pair<std::vector<graph::Edge>, std::map<std::string, RelatedNote>> GraphViews::RelatedEdges(
    std::string_view path, const graph::NoteID& id) const {
  std::vector<graph::Edge> edges;
  std::map<std::string, RelatedNote> notes;
  for (const auto& note : vault_.mentions().RelatedNotes(path, kRelatedCandidates)) {
    auto other = GraphID(note.rel_path);
    if (!other) continue;
    notes.emplace(note.rel_path, note);
    edges.push_back(graph::Edge{id, *other, graph::Kind::kRelated, "", 0, 0, ""});
  }
  return {edges, notes};
}

// The predicate holds the snapshot by value, so it stays usable after the caller drops its own
// reference. An id without a node is rejected before `keep` is asked.
graph::Keep GraphViews::KeepOf(const std::shared_ptr<const graph::Snapshot>& snap,
                               const std::function<bool(const std::string&)>& keep) const {
  if (!keep) return nullptr;
  return [snap, keep](const graph::NoteID& v) {
    const graph::Node* n = snap->FindNode(v);
    return n != nullptr && keep(n->path);
  };
}

std::vector<Possible> GraphViews::PossibleConnections(
    std::string_view path, const std::function<bool(const std::string&)>& keep,
    const graph::Skip& skip, int64_t limit) const {
  auto snap = Graph();
  auto id = GraphID(path);
  if (!snap || !id) return {};
  auto [candidates, mentions] = MentionEdges(path, *id);
  auto [related_edges, related] = RelatedEdges(path, *id);
  candidates.insert(candidates.end(), related_edges.begin(), related_edges.end());
  std::vector<Possible> out;
  for (const auto& e : snap->Possible(*id, candidates, skip, KeepOf(snap, keep), limit)) {
    // The asked note can stand at either end of the edge; the other end is the suggestion.
    const graph::Node* n = snap->FindNode(e.from == *id ? e.to : e.from);
    if (n == nullptr) continue;
    Possible p{n->path,
               NodeTitle(*n),
               std::string(graph::KindString(e.kind)),
               e.count,
               std::nullopt,
               "",
               0,
               0};
    // A note can be in both maps, so the edge's kind decides whose snippet is shown. A co-cited
    // edge matches neither branch and keeps the empty snippet and zero range.
    if (auto m = mentions.find(n->path); e.kind == graph::Kind::kMention && m != mentions.end()) {
      p.mention = m->second;
      p.snippet = m->second.snippet;
      p.rune_start = m->second.rune_start;
      p.rune_end = m->second.rune_end;
    } else if (auto r = related.find(n->path);
               e.kind == graph::Kind::kRelated && r != related.end()) {
      p.snippet = r->second.snippet;
      p.rune_start = r->second.rune_start;
      p.rune_end = r->second.rune_end;
    }
    out.push_back(std::move(p));
  }
  return out;
}

std::shared_ptr<const graph::Snapshot> GraphViews::Graph() const {
  auto src = Source();
  if (!src) return nullptr;
  return src->GraphSnapshot(vault_.daily().DailyFolder());
}

std::optional<graph::NoteID> GraphViews::GraphID(std::string_view path) const {
  auto src = Source();
  if (!src) return std::nullopt;
  return src->GraphID(std::string(path));
}

LocalGraph GraphViews::LocalGraphOf(std::string_view path, const GraphQuery& query) const {
  LocalGraph out;
  auto snap = Graph();
  auto id = GraphID(path);
  // The source may know an id that this snapshot has no node for; that too gives the empty graph.
  if (!snap || !id || snap->FindNode(*id) == nullptr) return out;
  graph::Options o;
  if (query.mentions) o.extra = MentionEdges(path, *id).first;
  if (query.related) {
    auto related = RelatedEdges(path, *id).first;
    o.extra.insert(o.extra.end(), related.begin(), related.end());
  }
  o.depth = query.depth;
  // Plain links are always in the mask; properties and tags only add bits to it.
  o.kinds = graph::KindBit(graph::Kind::kLink);
  if (query.properties) o.kinds |= graph::KindBit(graph::Kind::kProperty);
  if (query.tags) o.kinds |= graph::KindBit(graph::Kind::kTag);
  o.limit = query.limit;
  o.daily = query.daily;
  o.keep = KeepOf(snap, query.keep);
  graph::Neighborhood hood = snap->Neighbors(*id, o);
  auto path_of = [&](const graph::NoteID& v) {
    const graph::Node* n = snap->FindNode(v);
    return n != nullptr ? n->path : std::string();
  };
  for (const auto& v : hood.nodes) {
    const graph::Node* n = snap->FindNode(v);
    if (n == nullptr) continue;
    // The degree is taken from the whole snapshot, not from the edges shown, so a note at the rim
    // can report 3 with one neighbour in view.
    out.nodes.push_back(
        GraphNode{n->path, NodeTitle(*n), NodeKind(*n), snap->Degree(v), hood.dist[v]});
  }
  for (const auto& e : hood.edges) {
    out.edges.push_back(GraphEdge{path_of(e.from), path_of(e.to),
                                  std::string(graph::KindString(e.kind)), e.tag, e.key, e.count,
                                  e.score});
  }
  out.more = hood.more;
  return out;
}

// Every distinct row becomes a node, known to the graph or not, under the row's own name. Edges
// join only notes that are both among the rows.
LocalGraph GraphViews::ViewGraph(const std::vector<ViewRow>& rows) const {
  LocalGraph out;
  auto snap = Graph();
  std::set<std::string> seen;
  std::map<graph::NoteID, std::string> remembered;
  std::map<std::string, size_t> at;
  for (const auto& row : rows) {
    // The first row for a path wins; a repeat would add a second node for the same note.
    if (!seen.insert(row.rel_path).second) continue;
    GraphNode node{row.rel_path, row.name, "note", 0, 0};
    if (snap) {
      auto id = GraphID(row.rel_path);
      const graph::Node* n = id ? snap->FindNode(*id) : nullptr;
      if (n != nullptr) {
        remembered[*id] = row.rel_path;
        node.kind = NodeKind(*n);
      }
    }
    // Positions are kept rather than pointers, since growing the vector would invalidate pointers.
    at[row.rel_path] = out.nodes.size();
    out.nodes.push_back(std::move(node));
  }
  if (!snap) return out;
  for (const auto& [id, path] : remembered) {
    for (const auto& t : snap->Out(id)) {
      auto target = remembered.find(t);
      if (target == remembered.end()) continue;
      // One linked pair can give several edges: a plain link plus an "up" property makes two.
      if (snap->Plain(id, t))
        out.edges.push_back(GraphEdge{path, target->second, "link", "", "", 0, 0});
      for (const auto& k : snap->Keys(id, t)) {
        out.edges.push_back(GraphEdge{path, target->second, "property", "", k, 0, 0});
      }
      // Degrees grow once per linked pair and direction, outside the key loop, so those two edges
      // add 1 to each end.
      out.nodes[at[path]].degree++;
      out.nodes[at[target->second]].degree++;
    }
  }
  // The loop above runs in id order; sorting gives an order by path, with a plain link's empty key
  // ahead of property keys.
  std::sort(out.edges.begin(), out.edges.end(), [](const GraphEdge& a, const GraphEdge& b) {
    return std::tie(a.from, a.to, a.key) < std::tie(b.from, b.to, b.key);
  });
  return out;
}

std::optional<PathPredicate> GraphViews::GraphFilter(const std::vector<GraphOp>& ops) const {
  if (ops.empty()) return std::nullopt;
  auto snap = Graph();
  // Nothing passes without a graph; nullopt would instead say that the query has no graph
  // operators.
  if (!snap) return [](std::string_view) { return false; };
  // Transparent, so that the filter looks paths up without copying them.
  using PathSet = std::set<std::string, std::less<>>;
  std::vector<PathSet> sets;
  bool orphan = false;
  auto add_path = [&](PathSet& set, const graph::NoteID& v) {
    if (const graph::Node* n = snap->FindNode(v)) set.insert(n->path);
  };
  for (const auto& op : ops) {
    // Orphans are tested path by path in the predicate, so this operator adds no set.
    if (op.op == "orphan") {
      orphan = true;
      continue;
    }
    std::vector<graph::NoteID> targets;
    for (const auto& t : op.targets) {
      auto [rel, found] = vault_.links().ResolveLink("", t);
      // Unresolved targets are dropped. If none is left, the operator's set stays empty and
      // nothing passes it.
      if (!found) continue;
      if (auto id = GraphID(rel)) targets.push_back(*id);
    }
    PathSet set;
    if (op.op == "links" || op.op == "from") {
      for (const auto& t : targets) {
        // "links" takes the notes that link to a target, "from" those a target links to. Several
        // targets of one operator widen its set.
        for (const auto& v : op.op == "links" ? snap->In(t) : snap->Out(t)) add_path(set, v);
      }
    } else if (op.op == "near" || op.op == "near2") {
      for (const auto& t : targets) {
        for (const auto& v : snap->Within(t, op.op == "near" ? 1 : 2)) {
          // A target is not near itself, but it can still enter the set through another target.
          if (v != t) add_path(set, v);
        }
      }
    } else if (op.op == "between" && targets.size() == 2) {
      // With one target resolved, or three, no branch runs and the empty set lets nothing through.
      for (const auto& v : snap->Between(targets[0], targets[1], 6)) add_path(set, v);
    } else if (op.op == "related") {
      // This reads the operator's targets again because it needs paths, so a target without a
      // graph id still counts.
      for (const auto& t : op.targets) {
        auto [rel, found] = vault_.links().ResolveLink("", t);
        if (!found) continue;
        for (const auto& note : vault_.mentions().RelatedNotes(rel, kRelatedForFilter))
          set.insert(note.rel_path);
      }
    }
    sets.push_back(std::move(set));
  }
  // The sets narrow each other: a path must be in all of them. The predicate uses `this` for the
  // orphan test and must not outlive these views.
  return [this, snap, sets = std::move(sets), orphan](std::string_view path) {
    for (const auto& set : sets) {
      if (!set.contains(path)) return false;
    }
    if (!orphan) return true;
    auto id = GraphID(path);
    // A path without an id is not an orphan; it fails.
    return id && snap->Out(*id).empty() && snap->In(*id).empty();
  };
}

// The caller gets its own reference, so a source replaced meanwhile lives until the call is done.
std::shared_ptr<GraphSource> GraphViews::Source() const { return vault_.CopyProviders().graph_src; }

}  // namespace tavry::vault
