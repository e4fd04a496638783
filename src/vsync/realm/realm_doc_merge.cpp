#include <algorithm>

#include "vsync/realm/realm_doc.h"

namespace tavry::vsync {
namespace {

// Takes each entry of `theirs` that `ours` lacks or holds with a strictly older UpdatedAt.
template <typename T>
void MergeNewer(std::map<std::string, T>& ours, const std::map<std::string, T>& theirs) {
  for (const auto& [key, record] : theirs) {
    auto [it, added] = ours.try_emplace(key, record);
    if (!added && it->second.updated_at < record.updated_at) it->second = record;
  }
}

template <typename T>
void MergeNewer(std::optional<T>& ours, const std::optional<T>& theirs) {
  if (theirs && (!ours || ours->updated_at < theirs->updated_at)) ours = theirs;
}

}  // namespace

void RealmDoc::Merge(const RealmDoc& other) {
  MergeNewer(people, other.people);
  for (const NodeRef& node : other.nodes) nodes = AddNode(nodes, node.addr, node.ws).first;
  MergeNewer(directory, other.directory);
  MergeNewer(directory_run, other.directory_run);
  MergeNewer(services, other.services);
  MergeNewer(vaults, other.vaults);
  MergeNewer(groups, other.groups);
}

int64_t RealmDoc::Changed() const {
  int64_t latest = 0;
  for (const auto& [id, group] : groups) latest = std::max(latest, group.updated_at);
  for (const auto& [invite, person] : people) {
    if (person.Removed()) latest = std::max(latest, person.removed_at);
  }
  return latest;
}

int64_t RealmDoc::ChangedFor(std::string_view vault) const {
  int64_t latest = Changed();
  const std::string key(vault);  // once, not per person: the register's rows ask for every vault
  for (const auto& [invite, person] : people) {
    if (person.Removed()) continue;
    auto grant = person.vaults.find(key);
    if (grant != person.vaults.end()) latest = std::max(latest, grant->second.at);
  }
  return latest;
}

int64_t RealmDirectory::EveryMinutes() const { return every > 0 ? every : 15; }

bool RealmDirectory::Holds(int64_t removals, int64_t people) const {
  int64_t count = hold_people > 0 ? hold_people : 5;
  int64_t share = hold_percent > 0 ? hold_percent : 10;
  if (removals > count) return true;
  // In 128 bits: a hold share read from a document may be any 64-bit number.
  return people > 0 && __int128(removals) * 100 > __int128(people) * share;
}

bool RealmDirectory::Admits(std::string_view id) const {
  if (admissions == "automatic") return true;
  return std::find(admit.begin(), admit.end(), id) != admit.end();
}

}  // namespace tavry::vsync
