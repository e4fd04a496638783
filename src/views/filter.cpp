#include "views/filter.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "notefile/notefile.h"
#include "vault/vault.h"
#include "vaultsearch/prop_filter.h"
#include "vaultsearch/task_filter.h"

namespace tavry::views {
namespace {

// A shared pointer to data the run keeps alive itself, for the filters that take shared maps.
template <typename T>
std::shared_ptr<const T> Borrowed(const T& data) {
  return std::shared_ptr<const T>(std::shared_ptr<const T>(), &data);
}

// Notes in the templates folder are left out unless the query asks for that folder.
std::optional<PathPredicate> NotTemplates(const ViewVault& vault,
                                          const vaultsearch::ParsedQuery& q) {
  const std::string templates = vault.TemplatesFolder();
  if (templates.empty() || q.AsksFor(templates)) return std::nullopt;
  return [in = vault.TemplateTest()](std::string_view rel) { return !in(rel); };
}

// The filters after kind, folders and age, in the order they are tested.
std::vector<PathPredicate> LaterFilters(ViewVault& vault, ViewSource& source,
                                        const vaultsearch::ParsedQuery& q) {
  const int64_t now = source.now.unix_ms;
  std::vector<std::optional<PathPredicate>> all;
  if (!q.mentions.empty()) all.push_back(vault.MentionFilter(q.mentions));
  if (!q.comments.empty()) all.push_back(vault.CommentFilter(q.comments));
  if (!q.by.empty()) all.push_back(vault.AgentFilter(q.by));
  if (!q.graph.empty()) all.push_back(vault.GraphFilter(q.graph));
  all.push_back(vaultsearch::PropFilterOver(q, now, [&] { return Borrowed(source.Props()); }));
  all.push_back(vaultsearch::TaskFilterOver(
      q, now, [&] { return Borrowed(source.lists); }, vault.TemplateTest()));
  std::vector<PathPredicate> out;
  for (auto& f : all) {
    if (f) out.push_back(std::move(*f));
  }
  return out;
}

}  // namespace

std::vector<NoteAt> FilteredNotes(ViewVault& vault, ViewSource& source,
                                  const vaultsearch::ParsedQuery& q) {
  const std::optional<PathPredicate> not_templates = NotTemplates(vault, q);
  const std::vector<PathPredicate> filters = LaterFilters(vault, source, q);
  const bool keeps = q.kind != vaultsearch::KindFilter::kAny || !q.in.empty() || q.updated;
  std::optional<std::map<std::string, std::string>> titles;
  std::vector<NoteAt> out;
  for (const NoteAt& n : source.notes) {
    if (not_templates && !(*not_templates)(n.rel)) continue;
    if (keeps) {
      const std::optional<int64_t> at = n.at != 0 ? std::optional(n.at) : std::nullopt;
      if (!q.Keep(n.rel, false, at, source.now.unix_ms)) continue;
    }
    if (!std::all_of(filters.begin(), filters.end(), [&](const auto& f) { return f(n.rel); })) {
      continue;
    }
    NoteAt kept = n;
    if (kept.name.empty()) {
      if (!titles) titles = vault.Titles();
      auto it = titles->find(kept.rel);
      kept.name =
          it != titles->end() && !it->second.empty() ? it->second : notefile::BaseName(kept.rel);
    }
    out.push_back(std::move(kept));
  }
  return out;
}

}  // namespace tavry::views
