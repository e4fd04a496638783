// The vault's note graph built from the note records: nodes, plain links (wiki links and inline
// tags of the text), property links with their keys, and tag memberships, every link resolved
// through the index from its note's path. A cache keeps the last graph until the records or the
// note paths change.
//
//   GraphCache cache;
//   auto g = cache.Get({states.Gen(), paths_gen}, daily, [&] {
//     return BuildGraphSnapshot(states.All(), index, daily, templates);
//   });
//
// Thread safety: GraphCache holds its lock for a whole build, so callers asking at once wait and
// share one graph; a graph never changes once built.
#ifndef TAVRY_RECONCILE_GRAPHSNAP_GRAPH_SNAPSHOT_H_
#define TAVRY_RECONCILE_GRAPHSNAP_GRAPH_SNAPSHOT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "base/mutex.h"
#include "graph/graph.h"
#include "reconcile/index/index.h"
#include "reconcile/notestate/note_states.h"

namespace tavry::reconcile {

// The graph of the live notes of `records` that have a path; notes below `templates` (when not
// empty) are no nodes, and their links drop out with them. `daily` marks daily notes.
std::shared_ptr<const graph::Snapshot> BuildGraphSnapshot(const RecordMap& records,
                                                          const Index& index,
                                                          const std::string& daily,
                                                          const std::string& templates);

class GraphCache {
 public:
  using Key = std::pair<uint64_t, uint64_t>;  // the records' and the paths' generations
  // The cached graph when `key` and `daily` are those it was built for; else `build`'s, cached.
  // A key read before the build that changed during it leaves a stale key, so the next call
  // builds again.
  std::shared_ptr<const graph::Snapshot> Get(
      Key key, const std::string& daily,
      const std::function<std::shared_ptr<const graph::Snapshot>()>& build);

 private:
  base::Mutex mu_;
  Key key_ ABSL_GUARDED_BY(mu_) = {};
  std::string daily_ ABSL_GUARDED_BY(mu_);
  std::shared_ptr<const graph::Snapshot> graph_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_GRAPHSNAP_GRAPH_SNAPSHOT_H_
