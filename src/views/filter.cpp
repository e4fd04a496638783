/*
 * Picks the notes of a source that match a parsed query. The predicates are built once, then each
 * note passes the templates test, the query's own Keep and the remaining filters, and drops out at
 * the first that refuses it. Matches are copied in source order and given a name if they lack one.
 */
#include "views/filter.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "notefile/notefile.h"
#include "vault/vault.h"
#include "vaultsearch/operator_filters.h"

namespace tavry::views {
namespace {

// A shared pointer to data the run keeps alive itself, for the filters that take shared maps.
template <typename T>
std::shared_ptr<const T> Borrowed(const T& data) {
  // Shares ownership with an empty pointer, so the result points at `data` but deletes nothing.
  // The data must outlive it.
  return std::shared_ptr<const T>(std::shared_ptr<const T>(), &data);
}

// Notes in the templates folder are left out unless the query asks for that folder.
std::optional<PathPredicate> NotTemplates(const ViewVault& vault,
                                          const vaultsearch::ParsedQuery& q) {
  const std::string templates = vault.TemplatesFolder();
  // An unset templates folder also means no filter.
  if (templates.empty() || q.AsksFor(templates)) return std::nullopt;
  return [in = vault.TemplateTest()](std::string_view rel) { return !in(rel); };
}

// The filters after kind, folders and age, over the vault's filters and the snapshot's front
// matter and task lists.
std::vector<PathPredicate> LaterFilters(ViewVault& vault, ViewSource& source,
                                        const vaultsearch::ParsedQuery& q) {
  vaultsearch::OperatorSources from;
  // These callbacks hold references to the vault and the source, and fetch nothing until called.
  from.mentions = [&](const std::vector<std::string>& people) {
    return vault.MentionFilter(people);
  };
  from.comments = [&](const std::vector<std::string>& kinds) { return vault.CommentFilter(kinds); };
  from.agents = [&](const std::vector<std::string>& agents) { return vault.AgentFilter(agents); };
  from.graph = [&](const std::vector<vaultsearch::GraphOp>& ops) { return vault.GraphFilter(ops); };
  from.props = [&] { return Borrowed(source.Props()); };
  from.task_lists = [&] { return Borrowed(source.lists); };
  from.in_templates = vault.TemplateTest();
  return vaultsearch::OperatorFilters(q, source.now.unix_ms, from);
}

}  // namespace

std::vector<NoteAt> FilteredNotes(ViewVault& vault, ViewSource& source,
                                  const vaultsearch::ParsedQuery& q) {
  const std::optional<PathPredicate> not_templates = NotTemplates(vault, q);
  const std::vector<PathPredicate> filters = LaterFilters(vault, source, q);
  // Keep is needed only when the query limits kind, folder or age.
  const bool keeps = q.kind != vaultsearch::KindFilter::kAny || !q.in.empty() || q.updated;
  std::optional<std::map<std::string, std::string>> titles;
  std::vector<NoteAt> out;
  for (const NoteAt& n : source.notes) {
    if (not_templates && !(*not_templates)(n.rel)) continue;
    if (keeps) {
      // Zero stands for an unknown time and is passed as no time, not as 1970.
      const std::optional<int64_t> at = n.at != 0 ? std::optional(n.at) : std::nullopt;
      if (!q.Keep(n.rel, false, at, source.now.unix_ms)) continue;
    }
    if (!std::all_of(filters.begin(), filters.end(), [&](const auto& f) { return f(n.rel); })) {
      continue;
    }
    NoteAt kept = n;
    if (kept.name.empty()) {
      // Titles are fetched at most once, when the first matching note without a name turns up.
      if (!titles) titles = vault.Titles();
      auto it = titles->find(kept.rel);
      // A missing or empty title falls back to the file's base name.
      kept.name =
          it != titles->end() && !it->second.empty() ? it->second : notefile::BaseName(kept.rel);
    }
    out.push_back(std::move(kept));
  }
  return out;
}

}  // namespace tavry::views
