// What search, property filters and the tasks panel read of the vault: every note's front matter
// and tasks (the engine's, else the link index's), with the logic itself in vaultsearch.
#include "vault/internal/link_index.h"
#include "vault/vault.h"
#include "vaultsearch/operator_filters.h"
#include "vaultsearch/prop_filter.h"

namespace tavry::vault {

std::map<std::string, frontmatter::Block> Vault::AllNoteProps() const {
  if (auto p = Get(&Providers::props)) {
    if (auto all = p->AllNoteProps()) return std::move(*all);
  }
  std::lock_guard<std::mutex> lock(idx_mu_);
  return IndexLocked().AllProps();
}

vaultsearch::OperatorSources Vault::OperatorSourcesOf() const {
  vaultsearch::OperatorSources from;
  from.mentions = [this](const std::vector<std::string>& people) { return MentionFilter(people); };
  from.comments = [this](const std::vector<std::string>& kinds) { return CommentFilter(kinds); };
  from.agents = [this](const std::vector<std::string>& agents) { return AgentFilter(agents); };
  from.graph = [this](const std::vector<GraphOp>& ops) { return graph().GraphFilter(ops); };
  from.props = [this] { return std::make_shared<const vaultsearch::NoteProps>(AllNoteProps()); };
  from.task_lists = [this] {
    return std::make_shared<const vaultsearch::TaskLists>(AllTaskLists());
  };
  from.in_templates = TemplateTest();
  return from;
}

std::optional<PathPredicate> Vault::PropFilterOf(const vaultsearch::ParsedQuery& q,
                                                 int64_t now_ms) const {
  return vaultsearch::PropFilterOver(q, now_ms, OperatorSourcesOf().props);
}

std::optional<PathPredicate> Vault::TaskFilter(const vaultsearch::ParsedQuery& q,
                                               int64_t now_ms) const {
  const vaultsearch::OperatorSources from = OperatorSourcesOf();
  return vaultsearch::TaskFilterOver(q, now_ms, from.task_lists, from.in_templates);
}

std::vector<vaultsearch::NoteTaskGroup> Vault::Tasks() const {
  vaultsearch::TaskPanelSources src;
  src.daily_notes_folder = DailyFolder();
  if (auto notes = ListNotes()) {
    for (const auto& n : *notes) src.updated_ms[n.rel_path] = n.updated;
  }
  src.title = [this](std::string_view path) { return Title(path); };
  src.in_templates = TemplateTest();
  src.note_date = [this, daily = src.daily_notes_folder](std::string_view path) {
    return NoteDate(daily, path);
  };
  return vaultsearch::TaskGroups(AllTaskLists(), src);
}

}  // namespace tavry::vault
