#include "membership/rights/folder_plan.h"

#include <algorithm>
#include <memory>

#include "absl/container/flat_hash_map.h"

namespace tavry::membership::rights {
namespace {

std::vector<std::string> Sorted(const absl::flat_hash_set<std::string>& set) {
  std::vector<std::string> out(set.begin(), set.end());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::string_view FolderPart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

int DepthOf(std::string_view path) {
  return static_cast<int>(std::count(path.begin(), path.end(), '/'));
}

bool ShallowerFirst(std::string_view a, std::string_view b) {
  const int da = DepthOf(a), db = DepthOf(b);
  return da != db ? da < db : a < b;
}

void WriteJson(base::JsonWriter& w, const FolderAudience& a) {
  w.BeginObject();
  w.Field("folder", a.folder).Field("path", a.path).Field("readers", a.readers);
  w.Field("allowed", base::NullIfEmpty(a.allowed)).Field("denied", base::NullIfEmpty(a.denied));
  w.Field("roles", a.roles).Field("from", a.from);
  w.Field("sameAsParent", a.same_as_parent).Field("widens", a.widens).Field("narrows", a.narrows);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const FolderAction& a) {
  w.BeginObject();
  w.Field("folder", a.folder).Field("path", a.path).Field("kind", a.kind).Field("under", a.under);
  w.Field("members", a.members).Field("why", a.why);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const FolderPlan& p) {
  w.BeginObject();
  w.Field("folders", p.folders).Field("actions", p.actions);
  w.EndObject();
}

FolderAudience AudienceFrom(const std::string& hex, const std::string& path,
                            const FolderRights& above, const FolderRights& here) {
  FolderAudience a;
  a.folder = hex;
  a.path = path;
  a.readers = Sorted(here.readers);
  for (const std::string& p : a.readers) {
    auto role = here.roles.find(p);
    a.roles.emplace(p, role == here.roles.end() ? std::string() : role->second);
    if (!above.readers.count(p)) a.allowed.push_back(p);
  }
  for (const std::string& p : Sorted(above.readers)) {
    if (!here.readers.count(p)) a.denied.push_back(p);
  }
  auto from = [&](const std::string& p) {
    auto it = here.from.find(p);
    a.from.emplace(p, it == here.from.end() ? std::string() : it->second);
  };
  for (const std::string& p : here.readers) from(p);
  for (const std::string& p : above.readers) from(p);
  a.same_as_parent = a.allowed.empty() && a.denied.empty();
  a.widens = !a.allowed.empty();
  a.narrows = !a.denied.empty();
  return a;
}

std::vector<FolderAction> PlanFor(const std::vector<FolderAudience>& audiences,
                                  const FoundedScopes& founded) {
  std::vector<FolderAction> out;
  for (const FolderAudience& a : audiences) {
    if (a.same_as_parent || founded.AlreadyScoped(a)) continue;
    if (a.narrows) {
      out.push_back(
          {a.folder, a.path, std::string(kNarrow), "", a.readers, std::string(kNarrowWhy)});
    } else if (a.widens) {
      out.push_back({a.folder, a.path, std::string(kShare),
                     founded.ScopeCarrying(FolderPart(a.path)), a.allowed, std::string(kShareWhy)});
    }
  }
  return out;
}

FolderPlan PlanWith(const RuleTable& table, const FolderMap& registry,
                    const FoundedScopes& founded) {
  std::vector<std::pair<std::string, std::string>> order;  // id, path
  for (const auto& [id, entry] : registry) {
    if (entry.deleted_at == 0 && !entry.path.empty()) order.emplace_back(id, entry.path);
  }
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return ShallowerFirst(a.second, b.second); });

  // A folder without rules of its own has its parent's rights: the two share one copy.
  using Shared = std::shared_ptr<const FolderRights>;
  const Shared root = std::make_shared<const FolderRights>(RootRights(table));
  absl::flat_hash_map<std::string_view, Shared> by_path;
  by_path.reserve(order.size());
  FolderPlan plan;
  plan.folders.reserve(order.size());
  for (const auto& [id, path] : order) {
    auto parent = by_path.find(FolderPart(path));
    const Shared& above = parent == by_path.end() ? root : parent->second;
    Shared here = above;
    if (table.rules.count(id) || table.group_rules.count(id)) {
      here = std::make_shared<const FolderRights>(RightsStep(table, *above, {id, path}));
    }
    plan.folders.push_back(AudienceFrom(id, path, *above, *here));
    by_path.emplace(path, std::move(here));
  }
  plan.actions = PlanFor(plan.folders, founded);
  return plan;
}

}  // namespace tavry::membership::rights
