/*
 * Turns the words of search operators into tests on vault paths. The mention, agent and comment
 * filters share one pattern: no words give nullopt, a missing provider gives a test that fails
 * every path, and otherwise the test owns copies of what it needs. OperatorSourcesOf bundles them
 * with the vault's graph, front matter and tasks for the query code, and the property and task
 * filters draw on that bundle.
 */
#include "vault/note_filters.h"

#include <algorithm>
#include <set>

#include "base/unicode_class.h"
#include "vault/vault.h"
#include "vaultsearch/prop_filter.h"
#include "vaultsearch/task_filter.h"

namespace tavry::vault {

namespace {

// Differs from nullopt, which means that no such filter was asked for: an operator that cannot be
// answered finds nothing instead of being ignored.
PathPredicate PassNothing() {
  return [](std::string_view) { return false; };
}

}  // namespace

std::optional<PathPredicate> NoteFilters::MentionFilter(
    const std::vector<std::string>& targets) const {
  if (targets.empty()) return std::nullopt;
  auto p = vault_.CopyProviders().mentions;
  if (!p) return PassNothing();
  // One set of ids per target: a note needs an id from every set. With {1, 2} and {3}, a note
  // mentioning 2 and 3 passes, one mentioning 1 and 2 does not. A target that names nobody gives
  // an empty set, so no note passes.
  std::vector<std::set<std::string>> wanted;
  for (const auto& t : targets) {
    auto ids = p->MentionTargets(t);
    wanted.emplace_back(ids.begin(), ids.end());
  }
  return [p, wanted = std::move(wanted)](std::string_view path) {
    auto mentioned = p->NoteMentionIDs(std::string(path));
    return std::all_of(wanted.begin(), wanted.end(), [&](const std::set<std::string>& ids) {
      return std::any_of(mentioned.begin(), mentioned.end(),
                         [&](const std::string& id) { return ids.contains(id); });
    });
  };
}

std::optional<PathPredicate> NoteFilters::AgentFilter(const std::vector<std::string>& names) const {
  if (names.empty()) return std::nullopt;
  auto agents = vault_.CopyProviders().agents;
  if (!agents) return PassNothing();
  auto lookup = agents->NoteAgentEdits();
  std::vector<std::string> folded;
  for (const auto& n : names) folded.push_back(base::ToLower(n));
  return [lookup = std::move(lookup), folded = std::move(folded)](std::string_view path) {
    std::vector<std::string> edits = lookup(std::string(path));
    // Needed because "agent" matches below without a look at the edits, and would let through a
    // note no agent edited.
    if (edits.empty()) return false;
    for (auto& e : edits) e = base::ToLower(e);
    return std::all_of(folded.begin(), folded.end(), [&](const std::string& name) {
      return name == "agent" || name == "agents" ||
             std::find(edits.begin(), edits.end(), name) != edits.end();
    });
  };
}

std::optional<PathPredicate> NoteFilters::CommentFilter(
    const std::vector<std::string>& words) const {
  if (words.empty()) return std::nullopt;
  // The cast gives null both when there is no mentions provider and when it does not implement
  // NoteComments.
  auto comments = std::dynamic_pointer_cast<NoteComments>(vault_.CopyProviders().mentions);
  if (!comments) return PassNothing();
  // The lookup is fetched once, when the filter is built, then called per path.
  return [lookup = comments->NoteCommentStates(), words](std::string_view path) {
    CommentState s = lookup(std::string(path));
    return std::all_of(words.begin(), words.end(), [&](const std::string& w) {
      if (w == "me") return s.mine;
      if (w == "open") return s.open > 0;
      if (w == "resolved") return s.resolved > 0;
      return s.open + s.resolved > 0;
    });
  };
}

// The lambdas capture `this`, so the result must not outlive these filters.
vaultsearch::OperatorSources NoteFilters::OperatorSourcesOf() const {
  vaultsearch::OperatorSources from;
  from.mentions = [this](const std::vector<std::string>& people) { return MentionFilter(people); };
  from.comments = [this](const std::vector<std::string>& kinds) { return CommentFilter(kinds); };
  from.agents = [this](const std::vector<std::string>& agents) { return AgentFilter(agents); };
  from.graph = [this](const std::vector<GraphOp>& ops) { return vault_.graph().GraphFilter(ops); };
  // A function, so the front matter is gathered only when a filter calls it.
  from.props = [this] {
    return std::make_shared<const vaultsearch::NoteProps>(vault_.AllNoteProps());
  };
  from.task_lists = [this] {
    return std::make_shared<const vaultsearch::TaskLists>(vault_.links().AllTaskLists());
  };
  from.in_templates = vault_.templates().TemplateTest();
  return from;
}

std::optional<PathPredicate> NoteFilters::PropFilterOf(const vaultsearch::ParsedQuery& q,
                                                       int64_t now_ms) const {
  return vaultsearch::PropFilterOver(q, now_ms, OperatorSourcesOf().props);
}

std::optional<PathPredicate> NoteFilters::TaskFilter(const vaultsearch::ParsedQuery& q,
                                                     int64_t now_ms) const {
  const vaultsearch::OperatorSources from = OperatorSourcesOf();
  return vaultsearch::TaskFilterOver(q, now_ms, from.task_lists, from.in_templates);
}

}  // namespace tavry::vault
