/*
 * Serves views from an open vault. Snapshot gathers what a view reads, while the other methods
 * hand templates, filters, titles, graph and search on to the vault's own parts. The class holds
 * nothing but the shared vault pointer, so no result is kept here between calls.
 */
#include "views/vault_views.h"

#include "notefile/notefile.h"

namespace tavry::views {

std::vector<NoteAt> NoteUpdatedTimes(const vault::Vault& v) {
  std::vector<NoteAt> notes;
  // A null list leads to the folder walk below. An empty list that is not null counts as an
  // answer: the result is then empty and the folder is not read.
  if (vault::NoteEntries list = v.notes().ListNotes()) {
    notes.reserve(list->size());
    for (const vault::NoteEntry& n : *list) {
      notes.push_back(
          {n.rel_path, n.title.empty() ? notefile::BaseName(n.rel_path) : n.title, n.updated});
    }
    return notes;
  }
  v.WalkNotes([&](const std::string& rel, const vault::FileInfo& info) {
    notes.push_back({rel, "", info.mod_time});
  });
  return notes;
}

ViewSource VaultViews::Snapshot() {
  ViewSource source;
  source.notes = NoteUpdatedTimes(*vault_);
  source.lists = vault_->links().AllTaskLists();
  source.now = formula::LocalMoment(vault_->Now());
  // Front matter is gathered only when the function is called. The lambda holds its own shared
  // pointer, so the vault lives as long as the source does, even past this object.
  source.props_fn = [v = vault_] { return v->AllNoteProps(); };
  return source;
}

std::string VaultViews::TemplatesFolder() const { return vault_->templates().TemplatesFolder(); }

std::function<bool(std::string_view)> VaultViews::TemplateTest() const {
  return vault_->templates().TemplateTest();
}

std::optional<PathPredicate> VaultViews::MentionFilter(const std::vector<std::string>& people) {
  return vault_->filters().MentionFilter(people);
}

std::optional<PathPredicate> VaultViews::CommentFilter(const std::vector<std::string>& kinds) {
  return vault_->filters().CommentFilter(kinds);
}

std::optional<PathPredicate> VaultViews::AgentFilter(const std::vector<std::string>& agents) {
  return vault_->filters().AgentFilter(agents);
}

std::optional<PathPredicate> VaultViews::GraphFilter(const std::vector<vaultsearch::GraphOp>& ops) {
  return vault_->graph().GraphFilter(ops);
}

std::map<std::string, std::string> VaultViews::Titles() { return vault_->Titles(); }

base::Result<std::vector<SearchHit>> VaultViews::Search(const vaultsearch::ParsedQuery& query) {
  // A failed search returns its error here, before any hit is built.
  TAVRY_ASSIGN_OR_RETURN(std::vector<vault::SearchResult> found, vault_->search().Search(query));
  std::vector<SearchHit> hits;
  hits.reserve(found.size());
  for (vault::SearchResult& r : found) {
    hits.push_back({std::move(r.rel_path), std::move(r.name), r.is_dir, r.related});
  }
  return hits;
}

vault::LocalGraph VaultViews::ViewGraph(const std::vector<vault::ViewRow>& rows) {
  return vault_->graph().ViewGraph(rows);
}

}  // namespace tavry::views
