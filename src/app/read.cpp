// The read operations: the tree, a note's text, search, links, recent changes, views, tasks and
// history. The user interface sees what the vault gives; any other caller only the entries it may
// read, in the vault's order.
#include <utility>

#include "app/app.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/vectors/semantic_index.h"
#include "views/run.h"
#include "views/vault_views.h"

namespace tavry::app {

// Tests each item as a note at the path `path_of` finds in it, and moves the kept ones over in
// their first order. `path_of` may return a reference into the item, because the path is used
// before the item is moved.
template <typename T, typename PathOf>
std::vector<T> App::Readables(std::vector<T> items, const Caller& caller, PathOf path_of) const {
  if (caller.IsUI()) return items;
  std::vector<T> kept;
  for (T& item : items) {
    if (Readable(Subject::Note(path_of(item)), caller)) kept.push_back(std::move(item));
  }
  return kept;
}

namespace {

// Drops from `nodes` what the caller may not read: a note unless readable, a folder unless some
// entry below it stays or the folder itself is readable.
void Prune(std::vector<vault::Node>& nodes, const std::function<bool(Subject)>& readable) {
  std::vector<vault::Node> kept;
  kept.reserve(nodes.size());
  for (vault::Node& node : nodes) {
    if (node.is_dir) {
      // Children are pruned before their folder is judged, because what is left in it decides. A
      // folder that still holds something stays without a check of its own, or the way down to a
      // readable note would vanish with it. Once Shared/Hidden loses its one note, for example,
      // its own role decides, and with none there it goes.
      Prune(node.children, readable);
      if (node.children.empty() && !readable(Subject::Folder(node.rel_path))) continue;
    } else if (!readable(Subject::Note(node.rel_path))) {
      continue;
    }
    kept.push_back(std::move(node));
  }
  nodes = std::move(kept);
}

}  // namespace

base::Result<vault::NodeTree> App::List(const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(Check("List", Subject::None(), caller));
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<vault::Vault> v, sh_.Stored());
  TAVRY_ASSIGN_OR_RETURN(vault::NodeTree tree, v->folders().Tree());
  if (caller.IsUI()) return tree;
  // The tree is shared and const, so an agent's view is cut from a copy; other holders of the tree
  // keep all of its entries.
  std::vector<vault::Node> pruned = *tree;
  Prune(pruned, [&](Subject s) { return Readable(s, caller); });
  return std::make_shared<const std::vector<vault::Node>>(std::move(pruned));
}

base::Result<std::string> App::ReadNote(const std::string& path, const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(Check("ReadNote", Subject::Note(path), caller));
  if (reconcile::Coordinator* c = sh_.StoreCoordinator()) return c->notes().NoteText(path);
  // With no store coordinator the text comes from the vault itself, so reading a note does not
  // depend on one.
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<vault::Vault> v, sh_.Vault());
  return v->notes().ReadNote(path);
}

base::Result<std::vector<vault::SearchResult>> App::Search(std::string_view query,
                                                           const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(Check("Search", Subject::None(), caller));
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<vault::Vault> v, sh_.Stored());
  // Background work on the vault's vectors gives way while searches come.
  if (reconcile::Coordinator* c = sh_.Coordinator()) {
    reconcile::SemanticIndex::With(
        *c, [](reconcile::SemanticIndex& vectors) { vectors.cache().NoteSearching(); });
  }
  TAVRY_ASSIGN_OR_RETURN(std::vector<vault::SearchResult> hits, v->search().Search(query));
  // The search is not told who asks and the filter comes after it, so an agent's list can be
  // shorter than the number of matches.
  return Readables(
      std::move(hits), caller,
      [](const vault::SearchResult& hit) -> const std::string& { return hit.rel_path; });
}

base::Result<std::vector<vault::BacklinkSource>> App::Backlinks(const std::string& path,
                                                                const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(Check("Backlinks", Subject::Note(path), caller));
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<vault::Vault> v, sh_.Stored());
  // A right to read `path` says nothing about the notes that link to it, so each source is tested
  // at its own path.
  return Readables(v->links().Backlinks(path), caller,
                   [](const vault::BacklinkSource& s) -> const std::string& { return s.rel_path; });
}

base::Result<std::vector<std::string>> App::LinksFrom(const std::string& path,
                                                      const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(Check("LinksFrom", Subject::Note(path), caller));
  reconcile::Coordinator* c = sh_.StoreCoordinator();
  // Without a store coordinator the answer is an empty list and no error, so a caller cannot tell
  // it from a note that has no links.
  if (c == nullptr) return std::vector<std::string>();
  return Readables(c->notes().LinksFrom(path), caller,
                   [](const std::string& p) -> const std::string& { return p; });
}

base::Result<std::vector<vault::RecentChange>> App::RecentChanges(int count,
                                                                  const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(Check("RecentChanges", Subject::None(), caller));
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<vault::Vault> v, sh_.Stored());
  // `count` goes to the vault before the filter, so an agent can get fewer entries than it asked
  // for.
  return Readables(v->recent().RecentChanges(count), caller,
                   [](const vault::RecentChange& r) -> const std::string& { return r.rel_path; });
}

base::Result<views::ViewResult> App::RunView(std::string_view query, int page,
                                             const Caller& caller) const {
  // The result is returned unfiltered, so the check stands at the top folder: a role held in one
  // subfolder is not enough.
  TAVRY_RETURN_IF_ERROR(Check("RunView", Subject::Folder(""), caller));
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<vault::Vault> v, sh_.Stored());
  views::VaultViews source(std::move(v));
  auto [result, err] = views::RunView(source, query, page);
  if (err) return *err;
  return std::move(result);
}

base::Result<std::vector<vaultsearch::NoteTaskGroup>> App::Tasks(const Caller& caller) const {
  // As with views, the task groups come back unfiltered, so the role is needed at the vault's top
  // folder.
  TAVRY_RETURN_IF_ERROR(Check("Tasks", Subject::Folder(""), caller));
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<vault::Vault> v, sh_.Stored());
  return v->Tasks();
}

base::Result<HistoryView> App::NoteHistory(const std::string& path, const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(Check("NoteHistory", Subject::Note(path), caller));
  reconcile::Coordinator* c = sh_.Coordinator();
  // No coordinator gives an empty history and no error. The check has already run by now, so a
  // caller it refuses gets the refusal and not an empty view.
  if (c == nullptr) return HistoryView{};
  HistoryView view;
  TAVRY_ASSIGN_OR_RETURN(view.versions, c->history().History(path));
  // The vault records no members yet, so no version has an author to name.
  return view;
}

}  // namespace tavry::app
