// Which notes link to which: each note's outgoing wiki links resolved to note ids, and the links
// that reach no note yet, kept by the names they wait on so that a note that later takes such a
// name can claim them. It answers the backlinks of a note, which the link rewriting after a
// rename or move visits instead of every note of the vault.
//
//   graph.SetLinks(a, {b}, {{"Ideas"}});          // a links to b and to a missing "Ideas"
//   graph.Backlinks(b);                            // {a}
//   graph.ReresolveFor("Ideas", resolver);         // a note named Ideas appeared: retry
//
// A dangling link waits on the lower-cased name of its last segment, on the base of each reading
// of it as a name and a fragment ("Plan#Goals" waits on "plan" too), and a tag link ("#idea") on
// "#" and its tag key.
//
// Thread safety: every method takes the graph's own lock; the resolver of ReresolveFor runs with
// it held and must not call back into the graph. A leaf under the engine lock and the index's.
#ifndef TAVRY_RECONCILE_ENGINE_LINK_GRAPH_H_
#define TAVRY_RECONCILE_ENGINE_LINK_GRAPH_H_

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

// A link's target path segments, as the link parser gives them.
using LinkSegments = std::vector<std::string>;

class LinkGraph {
 public:
  // The notes that the retried dangling links of one note now reach, and those still dangling.
  using Resolver = std::function<std::pair<std::vector<vsync::NoteID>, std::vector<LinkSegments>>(
      const vsync::NoteID& source, const std::vector<LinkSegments>& dangling)>;

  // Replaces the note's outgoing links.
  void SetLinks(const vsync::NoteID& note, const std::vector<vsync::NoteID>& targets,
                std::vector<LinkSegments> dangling);
  // Forgets the note's outgoing links; links to it from other notes stay until they are set again.
  void Remove(const vsync::NoteID& note);
  // Whether the note's links were ever set (and not removed since).
  bool Has(const vsync::NoteID& note) const;
  // The notes linking to `note`, in id order.
  std::vector<vsync::NoteID> Backlinks(const vsync::NoteID& note) const;
  // Retries the dangling links waiting on `name` (and on "#" plus its tag key).
  void ReresolveFor(std::string_view name, const Resolver& resolver);
  // The notes `note` links to, in id order, after its dangling links were retried with `resolver`.
  std::vector<vsync::NoteID> LinksOf(const vsync::NoteID& note, const Resolver& resolver);
  // The notes with a dangling link waiting on the key `name` (already lower-cased, or "#" and a
  // tag key), in id order.
  std::vector<vsync::NoteID> WaitingOn(std::string_view name) const;

  // The keys a dangling link waits on.
  static std::set<std::string> WaitKeys(const LinkSegments& segments);

 private:
  struct Out {
    std::set<vsync::NoteID> targets;
    std::vector<LinkSegments> dangling;
  };
  void DropLocked(const vsync::NoteID& note) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  void RetryLocked(const vsync::NoteID& source, const Resolver& resolver)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  void AddLocked(const vsync::NoteID& note, Out out) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  mutable base::Mutex mu_;
  std::map<vsync::NoteID, Out> out_ ABSL_GUARDED_BY(mu_);
  std::map<vsync::NoteID, std::set<vsync::NoteID>> in_ ABSL_GUARDED_BY(mu_);
  std::map<std::string, std::set<vsync::NoteID>, std::less<>> waiting_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_LINK_GRAPH_H_
