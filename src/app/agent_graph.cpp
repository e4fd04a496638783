// The graph around a note as an agent asks for it: its neighbours, a chain of links to another
// note, the notes cited beside it and its possible connections, each with why it is connected.
#include <fmt/format.h>

#include <map>

#include "app/app.h"
#include "base/quote.h"
#include "reconcile/coordinator/coordinator.h"
#include "vsync/ids/note_ids.h"

namespace tavry::app {
namespace {

inline const base::Error ErrPathNeedsOther = base::Error::New("path needs the other note");
inline const base::Error ErrNoChain = base::Error::New("no chain of links joins the two notes");

// Serves both as the ceiling and as the value used when the asked limit is out of range.
constexpr int64_t kMaxEdges = 50;
constexpr int64_t kMaxChain = 6;

// Makes the edges of one asked note from graph ids.
class EdgeMaker {
 public:
  // Keeps a reference to the snapshot, which must outlive the maker; NoteGraph holds it through a
  // shared pointer for the whole call.
  EdgeMaker(const graph::Snapshot& snap, std::string asked)
      : snap_(snap), asked_(std::move(asked)) {}

  GraphEdge Make(std::string kind, const std::string& from, std::string reason,
                 const graph::NoteID& id, std::string label = "") const {
    GraphEdge edge;
    edge.kind = std::move(kind);
    edge.label = std::move(label);
    // `from` stays empty when the edge starts at the asked note, so a filled one always points to
    // some other note.
    if (from != asked_) edge.from = from;
    edge.reason = std::move(reason);
    edge.id = vsync::NoteHex(id);
    // An id the snapshot doesn't know still gives an edge, with its hex id but with path and title
    // empty.
    if (const graph::Node* node = snap_.FindNode(id)) {
      edge.path = node->path;
      edge.title = node->title.empty() ? TitleFromPath(node->path) : node->title;
    }
    return edge;
  }

 private:
  const graph::Snapshot& snap_;
  std::string asked_;
};

// Keeps edges up to the limit, noting when one more was left out.
class EdgeList {
 public:
  explicit EdgeList(int64_t limit) : limit_(limit) {}
  void Add(GraphEdge edge) {
    // The edge that doesn't fit sets the flag. With a limit of 50, exactly 50 edges leave `cut`
    // false and the 51st sets it.
    if (static_cast<int64_t>(out_.edges.size()) >= limit_) {
      out_.cut = true;
      return;
    }
    out_.edges.push_back(std::move(edge));
  }
  // For a source that was cut short before its edges got here, which Add can't notice.
  void Cut() { out_.cut = true; }
  // Moves the edges out, so it must be the last call on the list.
  GraphEdges Take() { return std::move(out_); }

 private:
  int64_t limit_;
  GraphEdges out_;
};

// The links between the note and `other`, plain and by property, in one direction.
void DirectLinks(const graph::Snapshot& snap, const EdgeMaker& make, const std::string& path,
                 const graph::NoteID& from, const graph::NoteID& to, bool incoming, EdgeList& out) {
  // The far end of the link: for an incoming link the asked note is `to`, so the edge describes
  // `from`.
  const graph::NoteID& other = incoming ? from : to;
  // One pair of notes can give several edges, a plain one and one for each property key. A link
  // under the key "author" reads "has it as author" from the linked side and "its author is" from
  // the linking side.
  if (snap.Plain(from, to)) {
    out.Add(incoming ? make.Make("backlink", path, "linked from", other)
                     : make.Make("link", path, "links to", other));
  }
  for (const std::string& key : snap.Keys(from, to)) {
    out.Add(incoming ? make.Make("property_of", path, fmt::format("has it as {}", key), other, key)
                     : make.Make("property", path, fmt::format("its {} is", key), other, key));
  }
}

// The note's own links first, every note linking to it before anything else, then what the
// neighbourhood adds: shared tags and notes close in meaning, then links among the neighbours.
GraphEdges Neighbours(const vault::Vault& v, const graph::Snapshot& snap, const graph::NoteID& id,
                      const EdgeMaker& make, const std::string& path, const GraphAsk& ask,
                      int64_t limit, const std::function<bool(const std::string&)>& readable,
                      const graph::Keep& keep) {
  // The order of the loops below is the order of priority, since EdgeList drops whatever comes
  // after the limit is reached.
  EdgeList out(limit);
  for (const graph::NoteID& from : snap.In(id)) {
    // A note that links to itself is passed over here and appears once, among the outgoing links.
    // An empty `keep` lets every note through.
    if (from != id && (!keep || keep(from))) DirectLinks(snap, make, path, from, id, true, out);
  }
  for (const graph::NoteID& to : snap.Out(id)) {
    if (!keep || keep(to)) DirectLinks(snap, make, path, id, to, false, out);
  }
  vault::GraphQuery query;
  // Any depth other than 2 counts as 1, so 0, 3 and negative values are accepted without an error.
  query.depth = ask.depth == 2 ? 2 : 1;
  query.properties = query.tags = query.related = query.daily = true;
  query.limit = limit + 1;
  query.keep = readable;
  const vault::LocalGraph local = v.graph().LocalGraphOf(path, query);
  // The neighbourhood query has a limit of its own, so what it left out must be reported even if
  // the edge list has room.
  if (local.more > 0) out.Cut();
  // Local edges name notes by path while EdgeMaker needs graph ids, so the ids of the local nodes
  // are looked up once here.
  std::map<std::string, graph::NoteID> ids;
  for (const vault::GraphNode& node : local.nodes) {
    if (auto other = v.graph().GraphID(node.rel)) ids.emplace(node.rel, *other);
  }
  auto id_of = [&](const std::string& p) {
    auto it = ids.find(p);
    return it == ids.end() ? graph::NoteID{} : it->second;
  };
  // The same edges are walked twice, so that tags and related notes take their places before links
  // among the neighbours do.
  for (const vault::GraphEdge& e : local.edges) {
    if (e.kind == "tag") out.Add(make.Make("tag", e.from, "both #" + e.tag, id_of(e.to)));
    if (e.kind == "related") out.Add(make.Make("related", e.from, "close in meaning", id_of(e.to)));
  }
  for (const vault::GraphEdge& e : local.edges) {
    if (e.from == path || e.to == path) continue;  // the note's own links came first
    if (e.kind == "link") out.Add(make.Make("link", e.from, "links to", id_of(e.to)));
    if (e.kind == "property") {
      out.Add(make.Make("property", e.from, fmt::format("its {} is", e.key), id_of(e.to), e.key));
    }
  }
  return out.Take();
}

// Words the reason by kind; a cocited count of 3 gives "both linked from 3 notes, not linked".
// Every kind other than "cocited" and "mention" gets the last sentence.
std::string PossibleReason(const vault::Possible& p) {
  if (p.kind == "cocited") return fmt::format("both linked from {} notes, not linked", p.count);
  if (p.kind == "mention") return "mentions this note's title without a link";
  return "close in meaning, not linked";
}

}  // namespace

// Answers one of four questions about a note, chosen by `ask.mode`. Permission is checked before
// anything is looked up, and every mode gets the same `keep` or `readable` filter, so that the
// search itself respects what the caller may read.
base::Result<GraphEdges> App::NoteGraph(const std::string& path, const GraphAsk& ask,
                                        const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(Check("NoteGraph", Subject::Note(path), caller));
  reconcile::Coordinator* c = sh_.StoreCoordinator();
  auto stored = sh_.Stored();
  // Without a coordinator, a stored vault, a snapshot or a graph id for the note, the answer is an
  // empty list and not an error. This comes before the mode is looked at.
  if (c == nullptr || !stored.ok()) return GraphEdges();
  const vault::Vault& v = **stored;
  std::shared_ptr<const graph::Snapshot> snap = v.graph().Graph();
  std::optional<graph::NoteID> id = v.graph().GraphID(path);
  if (!snap || !id) return GraphEdges();
  // Out of range means the maximum, not the nearest bound: 0, -3 and 51 all give 50, while 10
  // stays 10.
  const int64_t limit = ask.limit >= 1 && ask.limit <= kMaxEdges ? ask.limit : kMaxEdges;
  const std::function<bool(const std::string&)> readable = [&](const std::string& p) {
    return Readable(Subject::Note(p), caller);
  };
  const graph::Keep keep = v.graph().KeepOf(snap, readable);
  const EdgeMaker make(*snap, path);
  if (ask.mode.empty() || ask.mode == "neighbors") {
    return Neighbours(v, *snap, *id, make, path, ask, limit, readable, keep);
  }
  GraphEdges out;
  if (ask.mode == "path") {
    if (ask.to.empty()) return ErrPathNeedsOther;
    // The other note is checked like the asked one, before its id is looked up.
    TAVRY_RETURN_IF_ERROR(Check("NoteGraph", Subject::Note(ask.to), caller));
    std::optional<graph::NoteID> to = v.graph().GraphID(ask.to);
    if (!to) return ErrNoSuchNote;
    std::optional<std::vector<graph::NoteID>> chain = snap->Path(*id, *to, kMaxChain, keep);
    if (!chain) return ErrNoChain;
    // A chain of n notes gives n - 1 edges, each describing the later note of its pair. Writing
    // the test as i + 1 < size avoids the unsigned wrap that size - 1 would have on an empty
    // chain.
    for (size_t i = 0; i + 1 < chain->size(); ++i) {
      const graph::NoteID& a = (*chain)[i];
      const graph::NoteID& b = (*chain)[i + 1];
      const graph::Node* from = snap->FindNode(a);
      const std::string from_path = from != nullptr ? from->path : std::string();
      const std::vector<graph::NoteID>& outs = snap->Out(a);
      // A chain may follow a link against its direction. Such a step is called a backlink; when
      // both notes link to each other, the forward link is the one named.
      const bool forward = std::find(outs.begin(), outs.end(), b) != outs.end();
      out.edges.push_back(make.Make(forward ? "link" : "backlink", from_path,
                                    forward ? "links to" : "linked from", b));
    }
    return out;
  }
  // One more than the limit is asked for, to tell whether the limit cut.
  EdgeList kept(limit);
  if (ask.mode == "cocited") {
    for (const graph::Edge& e : snap->CoCited(*id, limit + 1, keep)) {
      // The asked note can stand at either end of the pair, so the other end is picked by
      // comparison.
      const graph::NoteID& other = e.from == *id ? e.to : e.from;
      kept.Add(
          make.Make("cocited", path, fmt::format("both linked from {} notes", e.count), other));
    }
    return kept.Take();
  }
  if (ask.mode == "possible") {
    for (const vault::Possible& p :
         v.graph().PossibleConnections(path, readable, nullptr, limit + 1)) {
      std::optional<graph::NoteID> other = v.graph().GraphID(p.rel);
      // A candidate without a graph id is skipped, and so doesn't count towards the limit.
      if (other) kept.Add(make.Make(p.kind, path, PossibleReason(p), *other));
    }
    return kept.Take();
  }
  return base::Error::New(
      fmt::format("no graph mode {} (neighbors, path, cocited, possible)", base::Quote(ask.mode)));
}

}  // namespace tavry::app
