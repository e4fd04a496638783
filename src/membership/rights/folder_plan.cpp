/*
 * Compares the readers of every live registered folder with those of its parent and derives the
 * actions that follow from the difference. PlanWith orders the folders, carries rights down from
 * parent to child and has Build record each comparison; PlanFor then turns the finished audiences
 * into actions, asking FoundedScopes what is already in place. Parents must be handled before
 * children, because a child looks up its parent's result by path.
 */
#include "membership/rights/folder_plan.h"

#include <algorithm>
#include <map>
#include <memory>

#include "absl/container/flat_hash_map.h"

namespace tavry::membership::rights {
namespace {

// Hash set iteration has no dependable order; sorting gives repeatable output and the ascending
// keys that Beside searches.
std::vector<std::string> Sorted(const absl::flat_hash_set<std::string>& set) {
  std::vector<std::string> out(set.begin(), set.end());
  std::sort(out.begin(), out.end());
  return out;
}

const std::string& ValueIn(const absl::flat_hash_map<std::string, std::string>& map,
                           const std::string& key) {
  // Static, so that the reference returned for a missing key stays valid. In `from`, the empty
  // string reads as decided by membership.
  static const std::string kNone;
  auto it = map.find(key);
  return it == map.end() ? kNone : it->second;
}

// Where `person` stands in the ascending `keys`; null when absent.
const std::string* Beside(const std::vector<std::string>& keys,
                          const std::vector<std::string>& values, std::string_view person) {
  // The binary search needs ascending `keys`, and the index it finds is valid in `values` because
  // both lists are filled in step.
  auto it = std::lower_bound(keys.begin(), keys.end(), person);
  if (it == keys.end() || *it != person) return nullptr;
  return &values[it - keys.begin()];
}

// The audience from the readers above, already sorted; `same` when the rights here are those
// above, so that neither the readers are sorted again nor the two sets compared.
FolderAudience Build(const std::string& hex, const std::string& path,
                     const std::vector<std::string>& above_sorted, const FolderRights& above,
                     const FolderRights& here, bool same) {
  FolderAudience a;
  a.folder = hex;
  a.path = path;
  a.readers = same ? above_sorted : Sorted(here.readers);
  a.roles.reserve(a.readers.size());
  a.from.reserve(a.readers.size());
  for (const std::string& p : a.readers) {
    a.roles.push_back(ValueIn(here.roles, p));
    a.from.push_back(ValueIn(here.from, p));
    // With readers {a, b} above and {b, c} here, `allowed` becomes {c} and `denied` {a}, so the
    // folder both widens and narrows.
    if (!same && !above.readers.count(p)) a.allowed.push_back(p);
  }
  if (!same) {
    for (const std::string& p : above_sorted) {
      if (here.readers.count(p)) continue;
      a.denied.push_back(p);
      // The origin comes from the rights here, not those above: it names the path that took
      // reading away.
      a.denied_from.push_back(ValueIn(here.from, p));
    }
  }
  a.same_as_parent = a.allowed.empty() && a.denied.empty();
  a.widens = !a.allowed.empty();
  a.narrows = !a.denied.empty();
  return a;
}

}  // namespace

const std::string* FolderAudience::RoleOf(std::string_view person) const {
  return Beside(readers, roles, person);
}

// Nobody is in both lists, since `denied` holds just those missing from the readers here, so the
// order of the two searches cannot change the answer.
const std::string* FolderAudience::FromOf(std::string_view person) const {
  const std::string* here = Beside(readers, from, person);
  return here != nullptr ? here : Beside(denied, denied_from, person);
}

void WriteJson(base::JsonWriter& w, const FolderAudience& a) {
  w.BeginObject();
  w.Field("folder", a.folder).Field("path", a.path).Field("readers", a.readers);
  w.Field("allowed", base::NullIfEmpty(a.allowed)).Field("denied", base::NullIfEmpty(a.denied));
  std::map<std::string, std::string> roles, from;
  for (size_t i = 0; i < a.readers.size(); ++i) {
    roles.emplace(a.readers[i], a.roles[i]);
    from.emplace(a.readers[i], a.from[i]);
  }
  // Denied people get an origin but no role, so "from" can hold more keys than "roles".
  for (size_t i = 0; i < a.denied.size(); ++i) from.emplace(a.denied[i], a.denied_from[i]);
  w.Field("roles", roles).Field("from", from);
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

// Passing false forces the full comparison, as the caller gives no word on whether the two rights
// are equal.
FolderAudience AudienceFrom(const std::string& hex, const std::string& path,
                            const FolderRights& above, const FolderRights& here) {
  return Build(hex, path, Sorted(above.readers), above, here, false);
}

std::vector<FolderAction> PlanFor(const std::vector<FolderAudience>& audiences,
                                  const FoundedScopes& founded) {
  std::vector<FolderAction> out;
  for (const FolderAudience& a : audiences) {
    if (a.same_as_parent || founded.AlreadyScoped(a)) continue;
    // Narrowing is tested first: a folder that both loses and gains readers gets one narrow with
    // its full reader list, not a share besides.
    if (a.narrows) {
      out.push_back(
          {a.folder, a.path, std::string(kNarrow), "", a.readers, std::string(kNarrowWhy)});
    } else if (a.widens) {
      // The search starts at the parent: for "S/D" it asks about "S", and for a top-level folder
      // about "", which yields the home scope.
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

  // A folder without rules of its own has its parent's rights: the two share one copy, and its
  // readers are its parent's, sorted once.
  struct Planned {
    std::shared_ptr<const FolderRights> rights;
    const std::vector<std::string>* readers;  // sorted; into the plan or `root_readers`
  };
  // A null `readers` stands for the root, whose sorted list lives in `root_readers` and not in the
  // plan.
  const Planned root{std::make_shared<const FolderRights>(RootRights(table)), nullptr};
  const std::vector<std::string> root_readers = Sorted(root.rights->readers);
  // The keys are views into the paths held by `order`, which must therefore stay unchanged while
  // this map is in use.
  absl::flat_hash_map<std::string_view, Planned> by_path;
  by_path.reserve(order.size());
  FolderPlan plan;
  plan.folders.reserve(order.size());  // never moves, so the readers stay where they are
  for (const auto& [id, path] : order) {
    auto parent = by_path.find(FolderPart(path));
    // This reference is used only before the emplace at the end of the loop body, since an
    // insertion may move a flat_hash_map's elements.
    const Planned& above = parent == by_path.end() ? root : parent->second;
    const std::vector<std::string>& above_readers =
        above.readers == nullptr ? root_readers : *above.readers;
    // Sharing the pointer is what marks unchanged rights. With 1000 folders of which 10 have
    // rules, 11 sets of rights are built, counting the root's.
    std::shared_ptr<const FolderRights> here = above.rights;
    if (table.rules.count(id) || table.group_rules.count(id)) {
      here = std::make_shared<const FolderRights>(RightsStep(table, *above.rights, {id, path}));
    }
    // The last argument compares pointers, not contents, so it costs nothing. A folder whose rules
    // change no reader still goes through the full comparison.
    plan.folders.push_back(
        Build(id, path, above_readers, *above.rights, *here, here == above.rights));
    // `here` is moved from only after Build has read it, and the address is taken from the element
    // in its final place.
    by_path.emplace(path, Planned{std::move(here), &plan.folders.back().readers});
  }
  plan.actions = PlanFor(plan.folders, founded);
  return plan;
}

}  // namespace tavry::membership::rights
