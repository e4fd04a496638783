// The engine's answers read through the optional extensions, and the note filters of the query
// operators built on them.
#include <algorithm>
#include <set>

#include "base/unicode_class.h"
#include "vault/vault.h"

namespace tavry::vault {

namespace {

PathPredicate PassNothing() {
  return [](std::string_view) { return false; };
}

}  // namespace

std::vector<std::string> Vault::BodyChanges() const {
  auto changes = std::dynamic_pointer_cast<NoteBodyChanges>(Get(&Providers::bodies));
  return changes ? changes->ChangedBodies() : std::vector<std::string>{};
}

std::optional<std::vector<VectorHit>> Vault::SearchVectors(const std::string& query,
                                                           int limit) const {
  auto p = Get(&Providers::vectors);
  if (!p) return std::nullopt;
  return p->SearchVectors(query, limit);
}

std::optional<std::map<std::string, TaskList>> Vault::AllTasksFromProvider() const {
  auto p = Get(&Providers::tasks);
  if (!p) return std::nullopt;
  return p->AllNoteTasks();
}

std::optional<PathPredicate> Vault::MentionFilter(const std::vector<std::string>& targets) const {
  if (targets.empty()) return std::nullopt;
  auto p = Get(&Providers::mentions);
  if (!p) return PassNothing();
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

std::optional<PathPredicate> Vault::AgentFilter(const std::vector<std::string>& names) const {
  if (names.empty()) return std::nullopt;
  auto agents = std::dynamic_pointer_cast<NoteAgents>(Get(&Providers::mentions));
  if (!agents) return PassNothing();
  auto lookup = agents->NoteAgentEdits();
  std::vector<std::string> folded;
  for (const auto& n : names) folded.push_back(base::ToLower(n));
  return [lookup = std::move(lookup), folded = std::move(folded)](std::string_view path) {
    std::vector<std::string> edits = lookup(std::string(path));
    if (edits.empty()) return false;
    for (auto& e : edits) e = base::ToLower(e);
    return std::all_of(folded.begin(), folded.end(), [&](const std::string& name) {
      return name == "agent" || name == "agents" ||
             std::find(edits.begin(), edits.end(), name) != edits.end();
    });
  };
}

std::optional<PathPredicate> Vault::CommentFilter(const std::vector<std::string>& words) const {
  if (words.empty()) return std::nullopt;
  auto comments = std::dynamic_pointer_cast<NoteComments>(Get(&Providers::mentions));
  if (!comments) return PassNothing();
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

}  // namespace tavry::vault
