/*
 * Answers the questions put to a finished Snapshot from the tables that the Builder filled,
 * changing none of them. The walks expand a frontier level by level over links in both directions,
 * so the level at which a note is first reached is its distance. Where results are gathered in
 * hash maps, which have no fixed order, the lists are sorted before they are cut to a limit, so
 * the same notes survive the cut each time.
 */
#include <algorithm>

#include "graph/graph.h"

namespace tavry::graph {
namespace {

// Returned by reference when a lookup misses, so they must outlive the call; a local empty vector
// would dangle.
const std::vector<NoteID> kNoIDs;
const std::vector<std::string> kNoTexts;

// A tag adds at most this many notes to a neighbourhood.
constexpr int kPerTag = 12;
constexpr int64_t kDefaultLimit = 60;

// Decides which of two suggestions for the same note Possible keeps, and is the first key of its
// order; link, tag and property share 0.
int Rank(Kind k) {
  switch (k) {
    case Kind::kMention:
      return 3;
    case Kind::kCocited:
      return 2;
    case Kind::kRelated:
      return 1;
    default:
      return 0;
  }
}

// Works only on lists in id order, as Build leaves those of out_ and in_.
bool Contains(const std::vector<NoteID>& sorted, const NoteID& id) {
  return std::binary_search(sorted.begin(), sorted.end(), id);
}

}  // namespace

const Node* Snapshot::FindNode(const NoteID& id) const {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : &it->second;
}

const std::vector<NoteID>& Snapshot::Out(const NoteID& id) const {
  auto it = out_.find(id);
  return it == out_.end() ? kNoIDs : it->second;
}

const std::vector<NoteID>& Snapshot::In(const NoteID& id) const {
  auto it = in_.find(id);
  return it == in_.end() ? kNoIDs : it->second;
}

const std::vector<std::string>& Snapshot::Tags(const NoteID& id) const {
  auto it = tags_.find(id);
  return it == tags_.end() ? kNoTexts : it->second;
}

const std::vector<std::string>& Snapshot::Keys(const NoteID& from, const NoteID& to) const {
  auto it = keys_.find({from, to});
  return it == keys_.end() ? kNoTexts : it->second;
}

bool Snapshot::Plain(const NoteID& from, const NoteID& to) const {
  return plain_.contains({from, to});
}

// An ordered pair counts once however many keys it has; two notes that link to each other gain 2
// each.
int64_t Snapshot::Degree(const NoteID& id) const {
  return static_cast<int64_t>(Out(id).size() + In(id).size());
}

bool Snapshot::Linked(const NoteID& a, const NoteID& b) const {
  return Contains(Out(a), b) || Contains(Out(b), a);
}

// Neighbors enters the centre without asking here, so neither its daily mark nor `keep` can remove
// it. An id with no node is refused, which matters for edges supplied by the caller.
bool Snapshot::Accepted(const NoteID& v, const NoteID& centre, const Options& o) const {
  const Node* n = FindNode(v);
  if (n == nullptr) return false;
  if (n->daily && !o.daily && v != centre) return false;
  return !o.keep || o.keep(v);
}

// Direction matters: plain_ and keys_ are keyed by the stored pair, so a caller walking In must
// pass the neighbour as `from`.
bool Snapshot::Qualifies(const NoteID& from, const NoteID& to, Kinds kinds) const {
  return (Has(kinds, Kind::kLink) && Plain(from, to)) ||
         (Has(kinds, Kind::kProperty) && !Keys(from, to).empty());
}

Neighborhood Snapshot::Neighbors(const NoteID& centre, const Options& o) const {
  int64_t depth = std::max<int64_t>(o.depth, 1);
  int64_t limit = o.limit < 1 ? kDefaultLimit : o.limit;
  std::unordered_map<NoteID, int64_t, NoteIDHash> dist{{centre, 0}};
  std::vector<NoteID> frontier{centre};
  for (int64_t d = 1; d <= depth; d++) {
    std::vector<NoteID> next;
    for (const NoteID& u : frontier) {
      auto visit = [&](const NoteID& v) {
        // `dist` doubles as the visited set, so a note keeps the smallest level at which it was
        // reached.
        if (!dist.contains(v) && Accepted(v, centre, o)) {
          dist[v] = d;
          next.push_back(v);
        }
      };
      for (const NoteID& v : Out(u)) {
        if (Qualifies(u, v, o.kinds)) visit(v);
      }
      for (const NoteID& v : In(u)) {
        if (Qualifies(v, u, o.kinds)) visit(v);
      }
    }
    frontier = std::move(next);
  }
  std::vector<Edge> tag_edges;
  if (Has(o.kinds, Kind::kTag)) {
    for (const std::string& t : Tags(centre)) {
      auto it = by_tag_.find(t);
      if (it == by_tag_.end()) continue;
      int counter = 0;
      for (const NoteID& v : it->second) {
        // Rejected notes are skipped before the cap is tested, so they use up none of it; notes
        // already reached by links do.
        if (v == centre || !Accepted(v, centre, o)) continue;
        if (counter == kPerTag) break;
        tag_edges.push_back(Edge{centre, v, Kind::kTag, t, 0, 0, ""});
        // try_emplace leaves a distance that the link walk has set; plain assignment would pull a
        // note two links away in to 1.
        dist.try_emplace(v, 1);
        counter++;
      }
    }
  }
  std::vector<Edge> extra_edges;
  for (const Edge& e : o.extra) {
    if (e.from != centre || e.to == centre || !Accepted(e.to, centre, o)) continue;
    extra_edges.push_back(e);
    dist.try_emplace(e.to, 1);
  }
  Neighborhood out;
  for (const auto& [id, d] : dist) out.nodes.push_back(id);
  // Nearest first, then the better connected, then id order. Only the centre has distance 0, so it
  // comes first and survives any limit.
  std::sort(out.nodes.begin(), out.nodes.end(), [&](const NoteID& a, const NoteID& b) {
    int64_t da = dist[a], db = dist[b];
    if (da != db) return da < db;
    int64_t ga = Degree(a), gb = Degree(b);
    if (ga != gb) return ga > gb;
    return a < b;
  });
  if (static_cast<int64_t>(out.nodes.size()) > limit) {
    out.more = static_cast<int64_t>(out.nodes.size()) - limit;
    out.nodes.resize(static_cast<size_t>(limit));
  }
  // Holds just the notes that survived the cut; the loops below use it to leave out edges to the
  // others.
  for (const NoteID& id : out.nodes) out.dist[id] = dist[id];
  for (const NoteID& u : out.nodes) {
    // Walking Out alone reports each stored pair from one side only, pairs between two neighbours
    // included. A plain link that also has the keys "next" and "up" gives three edges when both
    // kinds are asked for.
    for (const NoteID& v : Out(u)) {
      if (!out.dist.contains(v)) continue;
      if (Has(o.kinds, Kind::kLink) && Plain(u, v))
        out.edges.push_back(Edge{u, v, Kind::kLink, "", 0, 0, ""});
      if (Has(o.kinds, Kind::kProperty)) {
        for (const std::string& k : Keys(u, v))
          out.edges.push_back(Edge{u, v, Kind::kProperty, "", 0, 0, k});
      }
    }
  }
  for (auto* list : {&tag_edges, &extra_edges}) {
    for (Edge& e : *list) {
      if (out.dist.contains(e.to)) out.edges.push_back(std::move(e));
    }
  }
  return out;
}

std::vector<Edge> Snapshot::CoCited(const NoteID& id, int64_t limit, const Keep& keep) const {
  std::unordered_map<NoteID, int64_t, NoteIDHash> counts;
  int64_t citing = 0;
  for (const NoteID& p : In(id)) {
    if (keep && !keep(p)) continue;
    for (const NoteID& q : Out(p)) {
      if (q != id && (!keep || keep(q))) counts[q]++;
    }
    citing++;
  }
  std::vector<Edge> edges;
  for (const auto& [q, count] : counts) {
    // One shared citer is enough only when `id` has at most one accepted citer; with three, a note
    // cited by just one of them is dropped.
    if ((count >= 2 || citing <= 1) && !Linked(id, q)) {
      edges.push_back(Edge{id, q, Kind::kCocited, "", count, 0, ""});
    }
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.to < b.to;
  });
  if (limit > 0 && limit < static_cast<int64_t>(edges.size()))
    edges.resize(static_cast<size_t>(limit));
  return edges;
}

// Searches breadth-first, so the first arrival at `to` is by a shortest chain; `pred` records how
// each note was reached and serves as the visited set. `keep` applies to `to` as well but not to
// `from`, and equal ends give a chain of one even at depth 0.
std::optional<std::vector<NoteID>> Snapshot::Path(const NoteID& from, const NoteID& to,
                                                  int64_t depth, const Keep& keep) const {
  if (from == to) return std::vector<NoteID>{from};
  std::unordered_map<NoteID, NoteID, NoteIDHash> pred{{from, from}};
  std::vector<NoteID> frontier{from};
  for (int64_t step = 0; step < depth && !frontier.empty(); step++) {
    std::vector<NoteID> next;
    for (const NoteID& u : frontier) {
      for (const auto* list : {&Out(u), &In(u)}) {
        for (const NoteID& v : *list) {
          if (pred.contains(v) || (keep && !keep(v))) continue;
          pred[v] = u;
          if (v == to) {
            std::vector<NoteID> chain{to};
            // Walks back to the start: for the chain 1, 5, 2 it collects 2, 5, 1, which the
            // reverse turns round.
            for (NoteID at = to; at != from;) chain.push_back(at = pred[at]);
            std::reverse(chain.begin(), chain.end());
            return chain;
          }
          next.push_back(v);
        }
      }
    }
    frontier = std::move(next);
  }
  return std::nullopt;
}

// The result includes `id` itself, and nothing else when `depth` is below 1.
std::set<NoteID> Snapshot::Within(const NoteID& id, int64_t depth) const {
  std::set<NoteID> seen{id};
  std::vector<NoteID> frontier{id};
  for (int64_t step = 0; step < depth; step++) {
    std::vector<NoteID> next;
    for (const NoteID& u : frontier) {
      for (const auto* list : {&Out(u), &In(u)}) {
        for (const NoteID& v : *list) {
          if (seen.insert(v).second) next.push_back(v);
        }
      }
    }
    frontier = std::move(next);
  }
  return seen;
}

std::set<NoteID> Snapshot::Between(const NoteID& a, const NoteID& b, int64_t depth) const {
  std::set<NoteID> out;
  if (auto chain = Path(a, b, depth, nullptr)) out.insert(chain->begin(), chain->end());
  // Independent of `depth` and of the chain: a note that links to both ends goes in even when no
  // chain was found.
  for (const NoteID& p : In(a)) {
    if (Contains(Out(p), b)) out.insert(p);
  }
  return out;
}

std::vector<Edge> Snapshot::Possible(const NoteID& id, const std::vector<Edge>& candidates,
                                     const Skip& skip, const Keep& keep, int64_t limit) const {
  // Asks for no limit, since the filters below may still remove some; an early cut could push out
  // notes that would have passed.
  std::vector<Edge> work = CoCited(id, 0, keep);
  work.insert(work.end(), candidates.begin(), candidates.end());
  std::unordered_map<NoteID, Edge, NoteIDHash> held;
  for (const Edge& e : work) {
    const NoteID& other = e.from == id ? e.to : e.from;
    if (other == id || Linked(id, other) || (skip && skip(id, other)) || (keep && !keep(other)) ||
        FindNode(other) == nullptr) {
      continue;
    }
    auto it = held.find(other);
    // An equal rank does not replace, so the earlier edge stays even if the later one has a higher
    // count.
    if (it != held.end() && Rank(it->second.kind) >= Rank(e.kind)) continue;
    held.insert_or_assign(other, e);
  }
  std::vector<Edge> out;
  for (auto& [other, e] : held) out.push_back(std::move(e));
  std::sort(out.begin(), out.end(), [](const Edge& a, const Edge& b) {
    if (Rank(a.kind) != Rank(b.kind)) return Rank(a.kind) > Rank(b.kind);
    if (a.count != b.count) return a.count > b.count;
    if (a.score != b.score) return a.score > b.score;
    // Edges that end at `id` share the same `to`, so `from` settles their ties.
    if (a.to != b.to) return a.to < b.to;
    return a.from < b.from;
  });
  if (limit > 0 && limit < static_cast<int64_t>(out.size())) out.resize(static_cast<size_t>(limit));
  return out;
}

std::vector<NoteID> Snapshot::Orphans() const {
  std::vector<NoteID> out;
  for (const auto& [id, node] : nodes_) {
    // Daily notes are left out here, though IsOrphan does not look at that mark.
    if (!node.daily && Degree(id) == 0) out.push_back(id);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<NoteID> Snapshot::Hubs(int64_t n) const {
  std::vector<NoteID> out;
  for (const auto& [id, node] : nodes_) {
    if (Degree(id) > 0) out.push_back(id);
  }
  std::sort(out.begin(), out.end(), [&](const NoteID& a, const NoteID& b) {
    int64_t ga = Degree(a), gb = Degree(b);
    if (ga != gb) return ga > gb;
    return a < b;
  });
  // An `n` below 1 means no limit, and a large one still adds no note without links.
  if (n > 0 && n < static_cast<int64_t>(out.size())) out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace tavry::graph
