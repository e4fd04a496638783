/*
 * Turns note records into a graph in two passes, first the nodes, then the edges and tags. A
 * record's links hold the text's links and a copy of each front-matter link, so the second pass
 * takes those copies out and adds the links with their property key instead. GraphCache keeps the
 * latest result for one key and daily folder.
 */
#include "reconcile/graphsnap/graph_snapshot.h"

#include <absl/container/flat_hash_map.h>

#include "base/mutex.h"
#include "wikilink/link.h"
#include "wikilink/tag.h"

namespace tavry::reconcile {
namespace {

std::string SegmentKey(const LinkSegments& segments) {
  std::string key;
  // A separator after every segment keeps {"a", "b"} and {"ab"} apart.
  for (const std::string& s : segments) {
    key += s;
    key += '\0';
  }
  return key;
}

// The notes a link reaches from the note at `from`, the note itself left out.
std::optional<vsync::NoteID> Reach(const Index& index, const std::string& from,
                                   const vsync::NoteID& self, const LinkSegments& segments) {
  if (segments.empty()) return std::nullopt;
  wikilink::Link link;
  link.segments = segments;
  auto target = index.ResolveLinkFragment(from, link);
  if (!target || target->id == self) return std::nullopt;
  return target->id;
}

}  // namespace

std::shared_ptr<const graph::Snapshot> BuildGraphSnapshot(const RecordMap& records,
                                                          const Index& index,
                                                          const std::string& daily,
                                                          const std::string& templates) {
  graph::Builder b;
  // The slash keeps a note such as "Templates2/x.md" from counting as a template.
  const std::string template_prefix = templates.empty() ? "" : templates + "/";
  for (const auto& [id, rec] : records) {
    if (rec.deleted || rec.path.empty()) continue;
    if (!template_prefix.empty() && rec.path.starts_with(template_prefix)) continue;
    b.AddNode({id, rec.path, rec.title, graph::IsDaily(daily, rec.path), rec.canvas});
  }
  for (const auto& [id, rec] : records) {
    if (rec.deleted || rec.path.empty()) continue;
    std::vector<PropertyLink> props;
    absl::flat_hash_map<std::string, int> copies;  // property links repeated inside Links
    for (PropertyLink& p : PropertyLinks(rec.head)) {
      if (p.tag) continue;  // front-matter tags count as the text's tags below
      // Counted, since a link may stand in both the text and a property: with [[b]] once in each,
      // the links hold it twice, one copy is skipped and the other becomes a plain link. The key
      // is taken before the move below empties the segments.
      ++copies[SegmentKey(p.segments)];
      props.push_back(std::move(p));
    }
    for (const LinkSegments& link : rec.links) {
      if (auto it = copies.find(SegmentKey(link)); it != copies.end() && it->second > 0) {
        --it->second;
        continue;
      }
      if (link.size() == 2 && link[0].empty() && wikilink::IsTagName(link[1])) {
        b.Tag(id, wikilink::TagKey(link[1]));
      }
      if (auto to = Reach(index, rec.path, id, link)) b.Link(id, *to);
    }
    for (const PropertyLink& p : props) {
      if (auto to = Reach(index, rec.path, id, p.segments)) b.Typed(id, *to, p.key);
    }
  }
  return std::move(b).Build();
}

std::shared_ptr<const graph::Snapshot> GraphCache::Get(
    Key key, const std::string& daily,
    const std::function<std::shared_ptr<const graph::Snapshot>()>& build) {
  base::MutexLock guard(mu_);
  // graph_ is tested too because the fields start out equal to a key of {0, 0} and an empty daily
  // folder.
  if (graph_ && key_ == key && daily_ == daily) return graph_;
  // build runs under mu_, so it must not call Get on this cache.
  graph_ = build();
  key_ = key;
  daily_ = daily;
  return graph_;
}

}  // namespace tavry::reconcile
