#include "directory/snapshot.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>

#include "base/quote.h"
#include "base/radix_sort.h"
#include "directory/internal/text.h"

namespace tavry::directory {
namespace {

using internal::Invalid;

// The first failure of the people's checks in their order; none when every id is there once.
std::optional<base::Error> PeopleFault(const std::vector<Person>& people) {
  absl::flat_hash_set<std::string_view> seen;
  seen.reserve(people.size());
  for (const Person& p : people) {
    if (p.id.empty()) return Invalid("a person with no id (login " + base::Quote(p.login) + ")");
    if (!seen.insert(p.id).second)
      return Invalid("person id " + base::Quote(p.id) + " listed twice");
  }
  return std::nullopt;
}

// The first 8 bytes of `id` as a big-endian number, zero-padded: a lower prefix means a lower id,
// so most comparisons of a sort end without reaching the texts.
uint64_t Prefix(std::string_view id) {
  uint64_t p = 0;
  for (size_t i = 0; i < 8; ++i) {
    p = (p << 8) | (i < id.size() ? static_cast<unsigned char>(id[i]) : 0u);
  }
  return p;
}

// The people's positions in id order. A repeated or empty id makes it fall back on PeopleFault,
// which names the first offender in the people's own order.
base::Result<std::vector<uint32_t>> IdOrder(const std::vector<Person>& people) {
  struct Keyed {
    uint64_t prefix;
    uint32_t index;
  };
  std::vector<Keyed> keyed(people.size());
  for (uint32_t i = 0; i < people.size(); ++i) keyed[i] = {Prefix(people[i].id), i};
  auto by_id = [&](const Keyed& a, const Keyed& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return people[a.index].id < people[b.index].id;
  };
  // Exports are often in id order already.
  if (!std::is_sorted(keyed.begin(), keyed.end(), by_id)) {
    std::sort(keyed.begin(), keyed.end(), by_id);
  }
  std::vector<uint32_t> order(people.size());
  bool sound = keyed.empty() || !people[keyed[0].index].id.empty();
  for (size_t i = 0; i < keyed.size(); ++i) {
    order[i] = keyed[i].index;
    if (i > 0 && keyed[i - 1].prefix == keyed[i].prefix &&
        people[keyed[i - 1].index].id == people[keyed[i].index].id) {
      sound = false;
    }
  }
  if (!sound) {
    if (auto fault = PeopleFault(people)) return *fault;
  }
  return order;
}

// Each group's members as positions in the people's id order, in the members' own order; or the
// first failure of the groups' checks.
base::Result<std::vector<std::vector<uint32_t>>> MemberRanks(const std::vector<Group>& groups,
                                                             const std::vector<Person>& people,
                                                             const std::vector<uint32_t>& order) {
  absl::flat_hash_map<std::string_view, uint32_t> rank;
  if (std::any_of(groups.begin(), groups.end(),
                  [](const Group& g) { return !g.members.empty(); })) {
    rank.reserve(order.size());
    for (uint32_t r = 0; r < order.size(); ++r) rank.emplace(people[order[r]].id, r);
  }
  std::vector<std::vector<uint32_t>> ranks(groups.size());
  absl::flat_hash_set<std::string_view> seen;
  for (size_t i = 0; i < groups.size(); ++i) {
    const Group& g = groups[i];
    if (g.id.empty()) return Invalid("a group with no id (name " + base::Quote(g.name) + ")");
    if (!seen.insert(g.id).second)
      return Invalid("group id " + base::Quote(g.id) + " listed twice");
    ranks[i].reserve(g.members.size());
    for (const std::string& m : g.members) {
      auto it = rank.find(m);
      if (it == rank.end()) {
        return Invalid("group " + base::Quote(g.id) + " names unknown person " + base::Quote(m));
      }
      ranks[i].push_back(it->second);
    }
  }
  return ranks;
}

// Puts `values[order[i]]` at position i, in place, following each cycle of the permutation.
// `order` is used up.
template <typename T>
void Permute(std::vector<T>& values, std::vector<uint32_t>& order) {
  constexpr uint32_t kDone = UINT32_MAX;
  for (uint32_t start = 0; start < order.size(); ++start) {
    if (order[start] == kDone) continue;
    T held = std::move(values[start]);
    uint32_t at = start;
    while (order[at] != start) {
      uint32_t from = order[at];
      values[at] = std::move(values[from]);
      order[at] = kDone;
      at = from;
    }
    values[at] = std::move(held);
    order[at] = kDone;
  }
}

}  // namespace

void WriteJson(base::JsonWriter& w, const Person& p) {
  w.BeginObject();
  w.Field("id", p.id).Field("login", p.login).Field("email", p.email).Field("name", p.name);
  w.Field("active", p.active);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const Group& g) {
  w.BeginObject();
  w.Field("id", g.id).Field("name", g.name).Field("members", g.members);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const Snapshot& s) {
  w.BeginObject();
  w.Field("provider", s.provider).Field("people", s.people).Field("groups", s.groups);
  w.EndObject();
}

base::Result<void> Validate(Snapshot& snap) {
  if (snap.provider.empty()) return Invalid("no provider");
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint32_t> order, IdOrder(snap.people));
  TAVRY_ASSIGN_OR_RETURN(auto ranks, MemberRanks(snap.groups, snap.people, order));

  // Every check passed: only now is anything moved.
  Permute(snap.people, order);
  const int rank_bits = std::bit_width(snap.people.size());
  for (size_t i = 0; i < snap.groups.size(); ++i) {
    std::vector<uint32_t>& sorted = ranks[i];
    base::RadixSort(sorted, 0, rank_bits, [](uint32_t r) { return r; });
    internal::Dedupe(sorted);
    std::vector<std::string>& members = snap.groups[i].members;
    members.resize(sorted.size());
    for (size_t j = 0; j < sorted.size(); ++j) members[j] = snap.people[sorted[j]].id;
  }
  std::sort(snap.groups.begin(), snap.groups.end(),
            [](const Group& a, const Group& b) { return a.id < b.id; });
  return base::Ok();
}

std::string Key(std::string_view provider, std::string_view id) {
  std::string key;
  key.reserve(provider.size() + 1 + id.size());
  key.append(provider).append(":").append(id);
  return key;
}

SplitKeyResult SplitKey(std::string_view key) {
  size_t colon = key.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == key.size()) return {};
  return {std::string(key.substr(0, colon)), std::string(key.substr(colon + 1)), true};
}

}  // namespace tavry::directory
