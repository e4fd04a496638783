/*
 * Gathers nodes, links and tags into a Snapshot and finishes it. Nodes and links may come in any
 * order, since links to ids with no node are weeded out only in Build. AddEdge keeps out_ and in_
 * as mirror images with each ordered pair once, while plain_ and keys_ record what sort of link
 * joins the pair. Build sorts the lists, which the binary searches of the queries depend on.
 */
#include <algorithm>
#include <cstring>

#include "base/time_layout.h"
#include "graph/graph.h"

namespace tavry::graph {

size_t NoteIDHash::operator()(const NoteID& id) const {
  uint64_t a, b;
  std::memcpy(&a, id.data(), 8);
  std::memcpy(&b, id.data() + 8, 8);
  // Without the multiplication, every id with two equal halves would hash to 0.
  return static_cast<size_t>(a * 0x9E3779B97F4A7C15ull ^ b);
}

std::string_view KindString(Kind kind) {
  switch (kind) {
    case Kind::kLink:
      return "link";
    case Kind::kTag:
      return "tag";
    case Kind::kMention:
      return "mention";
    case Kind::kCocited:
      return "cocited";
    case Kind::kRelated:
      return "related";
    case Kind::kProperty:
      return "property";
    default:
      return "";
  }
}

void Builder::AddNode(Node node) {
  NoteID id = node.id;
  snap_->nodes_[id] = std::move(node);
}

bool Builder::AddEdge(const NoteID& from, const NoteID& to) {
  if (from == to) return false;
  if (seen_pairs_.insert({from, to}).second) {
    snap_->out_[from].push_back(to);
    snap_->in_[to].push_back(from);
  }
  // True for a repeated pair too, so that a plain link added after a property link still marks the
  // pair as plain.
  return true;
}

void Builder::Link(const NoteID& from, const NoteID& to) {
  if (AddEdge(from, to)) snap_->plain_.insert({from, to});
}

void Builder::Typed(const NoteID& from, const NoteID& to, const std::string& key) {
  // With an empty key the pair counts in Degree and Linked, but Neighbors does not follow it
  // unless a plain link or another key joins the same pair.
  if (!AddEdge(from, to) || key.empty()) return;
  auto& keys = snap_->keys_[{from, to}];
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
}

void Builder::Tag(const NoteID& id, const std::string& key) {
  if (key.empty() || !seen_tags_[id].insert(key).second) return;
  snap_->tags_[id].push_back(key);
  snap_->by_tag_[key].push_back(id);
}

std::shared_ptr<const Snapshot> Builder::Build() && {
  Snapshot& s = *snap_;
  auto keep_nodes = [&](std::vector<NoteID>& ids) {
    std::erase_if(ids, [&](const NoteID& id) { return !s.nodes_.contains(id); });
    std::sort(ids.begin(), ids.end());
  };
  for (auto* table : {&s.out_, &s.in_}) {
    for (auto it = table->begin(); it != table->end();) {
      if (s.nodes_.contains(it->first)) {
        keep_nodes(it->second);
        ++it;
      } else {
        // flat_hash_map's erase returns no next iterator, so the iterator steps on before its
        // entry goes.
        table->erase(it++);
      }
    }
  }
  for (auto& [key, ids] : s.by_tag_) keep_nodes(ids);
  for (auto& [id, keys] : s.tags_) std::sort(keys.begin(), keys.end());
  for (auto& [pair, keys] : s.keys_) std::sort(keys.begin(), keys.end());
  seen_pairs_.clear();
  seen_tags_.clear();
  // Leaves snap_ null, so a later call that adds to this builder would dereference null.
  return std::move(snap_);
}

bool IsDaily(std::string_view folder, std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view dir = slash == std::string_view::npos ? "" : path.substr(0, slash);
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (dir != folder || name.size() < 3 || !name.ends_with(".md")) return false;
  name.remove_suffix(3);
  return base::ParseTime(base::kDateOnly, name).ok();
}

}  // namespace tavry::graph
