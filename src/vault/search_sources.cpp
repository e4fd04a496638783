// What search, property filters and the tasks panel read of the vault: every note's front matter
// and tasks (the engine's, else the link index's), with the logic itself in vaultsearch.
#include "vault/internal/link_index.h"
#include "vault/vault.h"

namespace tavry::vault {

std::map<std::string, frontmatter::Block> Vault::AllNoteProps() const {
  if (auto p = Get(&Providers::props)) {
    if (auto all = p->AllNoteProps()) return std::move(*all);
  }
  base::MutexLock lock(idx_mu_);
  return IndexLocked().AllProps();
}

std::vector<vaultsearch::NoteTaskGroup> Vault::Tasks() const {
  vaultsearch::TaskPanelSources src;
  src.daily_notes_folder = this->daily().DailyFolder();
  if (auto notes = this->notes().ListNotes()) {
    for (const auto& n : *notes) src.updated_ms[n.rel_path] = n.updated;
  }
  src.title = [this](std::string_view path) { return Title(path); };
  src.in_templates = templates().TemplateTest();
  src.note_date = [this, daily = src.daily_notes_folder](std::string_view path) {
    return this->daily().NoteDate(daily, path);
  };
  return vaultsearch::TaskGroups(links().AllTaskLists(), src);
}

}  // namespace tavry::vault
