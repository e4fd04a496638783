// An immutable graph of a vault's notes: plain links, property links (with the property's key)
// and tags, and the questions the views ask of it: neighbourhoods, co-citations, chains of links,
// suggested connections, orphans and hubs.
//
//   graph::Builder b;
//   b.AddNode({a, "a.md"});  b.AddNode({c, "c.md"});
//   b.Link(a, c);  b.Typed(a, c, "up");  b.Tag(a, "idea");
//   std::shared_ptr<const graph::Snapshot> g = std::move(b).Build();
//   g->Linked(a, c);   // true
//
// Ids are 16 raw bytes ordered bytewise ("id order"); texts are ordered by their bytes.
//
// Thread safety: a finished Snapshot never changes; any number of threads may read it without
// locks. A Builder is used by one thread at a time.
#ifndef TAVRY_GRAPH_GRAPH_H_
#define TAVRY_GRAPH_GRAPH_H_

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tavry::graph {

using NoteID = std::array<uint8_t, 16>;

struct NoteIDHash {
  size_t operator()(const NoteID& id) const;
};

enum class Kind : uint8_t {
  kNone = 0,
  kLink = 1,
  kTag = 2,
  kMention = 3,
  kCocited = 4,
  kRelated = 5,
  kProperty = 6
};

// "link", "tag", "mention", "cocited", "related", "property"; "" for any other value.
std::string_view KindString(Kind kind);

// A set of kinds: bit k for kind k.
using Kinds = uint8_t;
constexpr Kinds KindBit(Kind k) { return static_cast<Kinds>(1u << static_cast<unsigned>(k)); }
inline bool Has(Kinds set, Kind k) {
  return static_cast<unsigned>(k) < 8 && (set & KindBit(k)) != 0;
}

struct Node {
  NoteID id{};
  std::string path;
  std::string title;
  bool daily = false;
  bool whiteboard = false;
};

struct Edge {
  NoteID from{};
  NoteID to{};
  Kind kind = Kind::kNone;
  std::string tag;    // the shared tag key of a tag edge
  int64_t count = 0;  // mentions of a mention edge, co-citing notes of a cocited edge
  double score = 0;
  std::string key;  // the property key of a property edge
  friend bool operator==(const Edge&, const Edge&) = default;
};

using Keep = std::function<bool(const NoteID&)>;
using Skip = std::function<bool(const NoteID&, const NoteID&)>;

struct Options {
  int64_t depth = 1;        // below 1 counts as 1
  Kinds kinds = 0;          // link, property and tag: which stored relations to follow and report
  int64_t limit = 0;        // below 1 counts as 60
  bool daily = false;       // include daily notes
  std::vector<Edge> extra;  // caller-supplied edges from the centre (mention, related)
  Keep keep;                // a note it rejects is never included (the centre excepted)
};

struct Neighborhood {
  std::vector<NoteID> nodes;  // rank order, the centre first
  std::vector<Edge> edges;
  int64_t more = 0;  // further notes cut off by the limit
  std::unordered_map<NoteID, int64_t, NoteIDHash> dist;
};

class Builder;

class Snapshot {
 public:
  // (node, found); an unknown id gives nullptr.
  const Node* FindNode(const NoteID& id) const;
  size_t Len() const { return nodes_.size(); }
  // Lists in id order (tags in byte order); empty for an unknown id. They belong to the snapshot.
  const std::vector<NoteID>& Out(const NoteID& id) const;
  const std::vector<NoteID>& In(const NoteID& id) const;
  const std::vector<std::string>& Tags(const NoteID& id) const;
  const std::vector<std::string>& Keys(const NoteID& from, const NoteID& to) const;
  bool Plain(const NoteID& from, const NoteID& to) const;
  int64_t Degree(const NoteID& id) const;
  // Joined by a plain or property link, either direction.
  bool Linked(const NoteID& a, const NoteID& b) const;

  Neighborhood Neighbors(const NoteID& centre, const Options& options) const;
  std::vector<Edge> CoCited(const NoteID& id, int64_t limit, const Keep& keep) const;
  // The chain with the fewest links (either direction) from `from` to `to`, both included, or
  // nullopt when none of at most `depth` links exists.
  std::optional<std::vector<NoteID>> Path(const NoteID& from, const NoteID& to, int64_t depth,
                                          const Keep& keep) const;
  std::set<NoteID> Within(const NoteID& id, int64_t depth) const;
  std::set<NoteID> Between(const NoteID& a, const NoteID& b, int64_t depth) const;
  std::vector<Edge> Possible(const NoteID& id, const std::vector<Edge>& candidates,
                             const Skip& skip, const Keep& keep, int64_t limit) const;
  std::vector<NoteID> Orphans() const;
  bool IsOrphan(const NoteID& id) const { return Degree(id) == 0; }
  std::vector<NoteID> Hubs(int64_t n) const;

  // Every node, for readers that list them (in no fixed order).
  const std::unordered_map<NoteID, Node, NoteIDHash>& Nodes() const { return nodes_; }

 private:
  friend class Builder;
  using IDPair = std::pair<NoteID, NoteID>;

  bool Accepted(const NoteID& v, const NoteID& centre, const Options& o) const;
  bool Qualifies(const NoteID& from, const NoteID& to, Kinds kinds) const;

  std::unordered_map<NoteID, Node, NoteIDHash> nodes_;
  // Flat tables: a vault's snapshot holds an entry per link, and a node per entry cost more to
  // allocate and free than building the rest of the graph.
  absl::flat_hash_map<NoteID, std::vector<NoteID>> out_;
  absl::flat_hash_map<NoteID, std::vector<NoteID>> in_;
  absl::flat_hash_map<NoteID, std::vector<std::string>> tags_;
  std::map<std::string, std::vector<NoteID>> by_tag_;
  absl::flat_hash_set<IDPair> plain_;
  absl::flat_hash_map<IDPair, std::vector<std::string>> keys_;
};

class Builder {
 public:
  Builder() : snap_(std::make_shared<Snapshot>()) {}
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  // Enters the node under its id; a second call for one id replaces the first.
  void AddNode(Node node);
  // A plain link; nothing for from == to.
  void Link(const NoteID& from, const NoteID& to);
  // A tag key the note carries; nothing for an empty or repeated key.
  void Tag(const NoteID& id, const std::string& key);
  // A property link with its key (an empty key records the link alone); nothing for from == to.
  void Typed(const NoteID& from, const NoteID& to, const std::string& key);

  // Drops edges of ids that never became nodes and sorts every list. The builder is spent.
  std::shared_ptr<const Snapshot> Build() &&;

 private:
  bool AddEdge(const NoteID& from, const NoteID& to);

  std::shared_ptr<Snapshot> snap_;
  absl::flat_hash_set<Snapshot::IDPair> seen_pairs_;
  std::unordered_map<NoteID, std::unordered_set<std::string>, NoteIDHash> seen_tags_;
};

// Whether `path` names a daily note right inside `folder`: "<folder>/YYYY-MM-DD.md" (the folder
// part compared byte for byte, "" for the root), a real calendar date, the ".md" in lower case.
bool IsDaily(std::string_view folder, std::string_view path);

}  // namespace tavry::graph

#endif  // TAVRY_GRAPH_GRAPH_H_
