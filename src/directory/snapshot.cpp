#include "directory/snapshot.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <utility>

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

// An id's place in a sort by bytes, as far as its first 8 bytes tell: those bytes as a big-endian
// number (zero-padded) and the length. Most ids are that short, so most comparisons and lookups
// end here without reaching the texts, which lie scattered over the people.
struct Keyed {
  uint64_t prefix;
  uint32_t length;
  uint32_t index;
};

Keyed KeyOf(std::string_view id, uint32_t index) {
  uint64_t p = 0;
  for (size_t i = 0; i < 8; ++i) {
    p = (p << 8) | (i < id.size() ? static_cast<unsigned char>(id[i]) : 0u);
  }
  return {p, static_cast<uint32_t>(std::min<size_t>(id.size(), UINT32_MAX)), index};
}

// -1, 0 or 1 as `a` sorts before, with or after `b`; `text` gives the whole id of a Keyed.
template <typename Text>
int Compare(const Keyed& a, const Keyed& b, Text text) {
  if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
  // Equal prefixes: when both ids fit in them, the shorter one's padding makes it the lesser.
  if (a.length <= 8 && b.length <= 8)
    return a.length == b.length ? 0 : a.length < b.length ? -1 : 1;
  int c = text(a).compare(text(b));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Sorts by the prefixes in a few linear passes over the bits in which they differ, then each run
// of equal prefixes by `less`.
template <typename Less>
void SortKeyed(std::vector<Keyed>& keyed, Less less) {
  uint64_t differ = 0;
  for (const Keyed& k : keyed) differ |= k.prefix ^ keyed[0].prefix;
  if (differ != 0) {
    base::RadixSort(keyed, std::countr_zero(differ), 64 - std::countl_zero(differ),
                    [](const Keyed& k) { return k.prefix; });
  }
  for (size_t from = 0; from < keyed.size();) {
    size_t to = from + 1;
    while (to < keyed.size() && keyed[to].prefix == keyed[from].prefix) ++to;
    if (to - from > 1) std::sort(keyed.begin() + from, keyed.begin() + to, less);
    from = to;
  }
}

// The people in id order. A repeated or empty id makes it fall back on PeopleFault, which names
// the first offender in the people's own order.
base::Result<std::vector<Keyed>> IdOrder(const std::vector<Person>& people) {
  std::vector<Keyed> keyed(people.size());
  for (uint32_t i = 0; i < people.size(); ++i) keyed[i] = KeyOf(people[i].id, i);
  auto text = [&](const Keyed& k) { return std::string_view(people[k.index].id); };
  auto by_id = [&](const Keyed& a, const Keyed& b) { return Compare(a, b, text) < 0; };
  // Exports are often in id order already.
  if (!std::is_sorted(keyed.begin(), keyed.end(), by_id)) SortKeyed(keyed, by_id);
  bool sound = keyed.empty() || !people[keyed[0].index].id.empty();
  for (size_t i = 1; sound && i < keyed.size(); ++i) {
    sound = Compare(keyed[i - 1], keyed[i], text) != 0;
  }
  if (!sound) {
    if (auto fault = PeopleFault(people)) return *fault;
  }
  return keyed;
}

// The places of the sorted people by id. An id of up to 8 bytes is found by its Keyed alone, so a
// lookup touches no person; a longer one by its text.
class Ranks {
 public:
  Ranks(const std::vector<Keyed>& sorted, const std::vector<Person>& people) {
    short_.reserve(sorted.size());
    for (uint32_t r = 0; r < sorted.size(); ++r) {
      const Keyed& k = sorted[r];
      if (k.length <= 8) {
        short_.emplace(std::pair{k.prefix, k.length}, r);
      } else {
        const std::string& id = people[k.index].id;
        long_.emplace(absl::string_view(id.data(), id.size()), r);
      }
    }
  }
  std::optional<uint32_t> Find(std::string_view id) const {
    if (id.size() <= 8) {
      Keyed k = KeyOf(id, 0);
      auto it = short_.find(std::pair{k.prefix, k.length});
      if (it != short_.end()) return it->second;
    } else if (auto it = long_.find(absl::string_view(id.data(), id.size())); it != long_.end()) {
      return it->second;
    }
    return std::nullopt;
  }

 private:
  absl::flat_hash_map<std::pair<uint64_t, uint32_t>, uint32_t> short_;
  // This abseil's string_view is its own type, and hashes faster than the standard one.
  absl::flat_hash_map<absl::string_view, uint32_t> long_;
};

// Each group's members as places among the sorted people, in the members' own order; or the
// first failure of the groups' checks.
base::Result<std::vector<std::vector<uint32_t>>> MemberRanks(const std::vector<Group>& groups,
                                                             const std::vector<Person>& people,
                                                             const std::vector<Keyed>& sorted) {
  std::vector<std::vector<uint32_t>> ranks(groups.size());
  if (groups.empty()) return ranks;
  Ranks rank_of(sorted, people);
  absl::flat_hash_set<std::string_view> seen;
  for (size_t i = 0; i < groups.size(); ++i) {
    const Group& g = groups[i];
    if (g.id.empty()) return Invalid("a group with no id (name " + base::Quote(g.name) + ")");
    if (!seen.insert(g.id).second)
      return Invalid("group id " + base::Quote(g.id) + " listed twice");
    ranks[i].reserve(g.members.size());
    for (const std::string& m : g.members) {
      std::optional<uint32_t> rank = rank_of.Find(m);
      if (!rank) {
        return Invalid("group " + base::Quote(g.id) + " names unknown person " + base::Quote(m));
      }
      ranks[i].push_back(*rank);
    }
  }
  return ranks;
}

// Sorts `members` by their places among the people and drops repeats, moving the texts rather
// than copying them.
void SortMembers(std::vector<std::string>& members, const std::vector<uint32_t>& ranks,
                 int rank_bits) {
  std::vector<uint64_t> by_rank(members.size());
  for (uint32_t j = 0; j < members.size(); ++j) by_rank[j] = (uint64_t{ranks[j]} << 32) | j;
  base::RadixSort(by_rank, 32, 32 + rank_bits, [](uint64_t v) { return v; });
  std::vector<uint32_t> order(members.size());
  for (size_t j = 0; j < order.size(); ++j) order[j] = static_cast<uint32_t>(by_rank[j]);
  Permute(members, order);
  size_t kept = 0;
  for (size_t j = 0; j < members.size(); ++j) {
    if (j > 0 && by_rank[j] >> 32 == by_rank[j - 1] >> 32) continue;
    if (kept != j) members[kept] = std::move(members[j]);
    ++kept;
  }
  members.resize(kept);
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
  TAVRY_ASSIGN_OR_RETURN(std::vector<Keyed> sorted, IdOrder(snap.people));
  TAVRY_ASSIGN_OR_RETURN(auto ranks, MemberRanks(snap.groups, snap.people, sorted));

  // Every check passed: only now is anything moved.
  const int rank_bits = std::bit_width(snap.people.size());
  for (size_t i = 0; i < snap.groups.size(); ++i)
    SortMembers(snap.groups[i].members, ranks[i], rank_bits);
  std::vector<uint32_t> order(sorted.size());
  for (size_t i = 0; i < sorted.size(); ++i) order[i] = sorted[i].index;
  Permute(snap.people, order);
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
