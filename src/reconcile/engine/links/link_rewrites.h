// The engine's link graph and the rewriting of the links that reach a note after it was renamed
// or moved or one of its headings renamed, in every note that holds them.
//
//   RewrittenLinks done = engine.links().RewriteLinksTo("Roadmap", plan);
//   for (const vsync::NoteID& source : engine.links().BacklinksOf(plan)) ...
//
// Thread safety: any thread. Each linking note is taken in, rewritten and committed under the
// engine lock; the files of one rewrite are written together after it, outside the lock.
#ifndef TAVRY_RECONCILE_ENGINE_LINKS_LINK_REWRITES_H_
#define TAVRY_RECONCILE_ENGINE_LINKS_LINK_REWRITES_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "reconcile/engine/engine_state.h"
#include "reconcile/engine/link_graph.h"
#include "vsync/ids/ids.h"
#include "wikilink/link.h"

namespace tavry::reconcile {

class Engine;

// What a link rewrite changed: the notes rewritten, in the order visited, and the error that
// ended it (the notes before it stay rewritten).
struct RewrittenLinks {
  std::vector<vsync::NoteID> changed;
  base::Result<void> error;
};

class LinkRewrites {
 public:
  // TODO(split): `engine` loads and commits the notes until those are parts of their own; the
  // files are written through its writing().
  LinkRewrites(EngineState& st, Engine& engine) : st_(st), engine_(engine) {}
  LinkRewrites(const LinkRewrites&) = delete;
  LinkRewrites& operator=(const LinkRewrites&) = delete;

  // A rename of `target` to `new_name`: every link reaching it gets the new name, keeping its
  // path, fragment and alias. Run before the file moves.
  RewrittenLinks RewriteLinksTo(const std::string& new_name, const vsync::NoteID& target);
  // A move of `target` to `new_path`: links of two or more segments get the new path, shorter
  // ones the new name.
  RewrittenLinks RetargetLinksTo(const std::string& new_path, const vsync::NoteID& target);
  // RetargetLinksTo for many moved notes at once (new path, note): the linking notes are rewritten
  // and committed one at a time, and their files, each written once however many of the moved
  // notes it links to, are written together at the end, in parallel. The first error ends the
  // rewriting; the files of what was rewritten before it are written all the same.
  RewrittenLinks RetargetLinksToAll(
      const std::vector<std::pair<std::string, vsync::NoteID>>& moves);
  // In `source` only, links reaching `target` with the fragment `from` get the fragment `to`.
  base::Result<bool> RepointLinks(const std::string& from, const std::string& to,
                                  const vsync::NoteID& source, const vsync::NoteID& target);
  // The notes linking to `note`, after retrying the dangling links that may now reach it.
  std::vector<vsync::NoteID> BacklinksOf(const vsync::NoteID& note);
  // The notes `note` links to, after retrying its dangling links, in id order.
  std::vector<vsync::NoteID> LinksFrom(const vsync::NoteID& note);
  LinkGraph& graph() { return *st_.graph; }

  // The new inner text of a link that reaches the target, given the fragment after its name;
  // nullopt leaves it to the default rule.
  using EditRule =
      std::function<std::optional<std::string>(std::string_view fragment, const wikilink::Link&)>;
  // Rewrites the links reaching `target` in `sources` (empty: every note linking to it) by
  // `rule`, the default rule naming `new_name`.
  RewrittenLinks RetargetLinksIn(std::vector<vsync::NoteID> sources, const EditRule& rule,
                                 const std::string& new_name, const vsync::NoteID& target);
  // The note's links in the graph: those of `text` (its body or board text) and of its
  // front-matter head's values. REQUIRES: the engine lock held.
  void SetLinksLocked(const std::string& rel, std::string_view text, std::string_view head,
                      const vsync::NoteID& note) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());

 private:
  struct LinkBatch;

  void EnsureLinkGraph();
  // The notes the dangling links of `source` reach now, and the links still dangling.
  std::pair<std::vector<vsync::NoteID>, std::vector<LinkSegments>> ResolveDangling(
      const vsync::NoteID& source, const std::vector<LinkSegments>& links) const;
  // Links of two or more segments name the new path; shorter ones are left to the default rule.
  static EditRule RetargetRule(std::vector<std::string> segments);
  base::Result<bool> RewriteOneLocked(const std::string& rel, const EditRule& rule,
                                      const std::string& new_name, const std::string& current,
                                      const vsync::NoteID& source, const vsync::NoteID& target)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // The rewrites of one operation, their files written together when it ends.
  void RetargetLinksInto(LinkBatch& batch, std::vector<vsync::NoteID> sources, const EditRule& rule,
                         const std::string& new_name, const vsync::NoteID& target);
  RewrittenLinks FinishLinkBatch(LinkBatch& batch);

  base::Mutex& mu() const ABSL_LOCK_RETURNED(kEngineLock) { return st_.mu; }
  EngineState& st_;
  Engine& engine_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_LINKS_LINK_REWRITES_H_
