#include "directory/snapshot.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <unordered_set>

#include "base/quote.h"
#include "directory/internal/text.h"

namespace tavry::directory {
namespace {

using internal::Invalid;

// The first failure of the people's checks in their order; none when every id is there once.
std::optional<base::Error> PeopleFault(const std::vector<Person>& people) {
  std::unordered_set<std::string_view> seen;
  seen.reserve(people.size());
  for (const Person& p : people) {
    if (p.id.empty()) return Invalid("a person with no id (login " + base::Quote(p.login) + ")");
    if (!seen.insert(p.id).second)
      return Invalid("person id " + base::Quote(p.id) + " listed twice");
  }
  return std::nullopt;
}

// The people's positions in id order. A repeated or empty id makes it fall back on PeopleFault,
// which names the first offender in the people's own order.
base::Result<std::vector<uint32_t>> IdOrder(const std::vector<Person>& people) {
  std::vector<uint32_t> order(people.size());
  std::iota(order.begin(), order.end(), 0);
  auto by_id = [&](uint32_t a, uint32_t b) { return people[a].id < people[b].id; };
  // Exports are mostly in id order already.
  if (!std::is_sorted(order.begin(), order.end(), by_id)) {
    std::sort(order.begin(), order.end(), by_id);
  }
  bool sound = order.empty() || !people[order[0]].id.empty();
  for (size_t i = 1; sound && i < order.size(); ++i) {
    sound = people[order[i - 1]].id != people[order[i]].id;
  }
  if (!sound) {
    if (auto fault = PeopleFault(people)) return *fault;
  }
  return order;
}

std::optional<base::Error> GroupsFault(const std::vector<Group>& groups,
                                       const std::vector<std::string_view>& sorted_ids) {
  std::unordered_set<std::string_view> seen;
  for (const Group& g : groups) {
    if (g.id.empty()) return Invalid("a group with no id (name " + base::Quote(g.name) + ")");
    if (!seen.insert(g.id).second)
      return Invalid("group id " + base::Quote(g.id) + " listed twice");
    for (const std::string& m : g.members) {
      if (!std::binary_search(sorted_ids.begin(), sorted_ids.end(), std::string_view(m))) {
        return Invalid("group " + base::Quote(g.id) + " names unknown person " + base::Quote(m));
      }
    }
  }
  return std::nullopt;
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
  std::vector<std::string_view> sorted_ids;
  sorted_ids.reserve(order.size());
  for (uint32_t i : order) sorted_ids.push_back(snap.people[i].id);
  if (auto fault = GroupsFault(snap.groups, sorted_ids)) return *fault;
  sorted_ids.clear();  // its views go stale as the people move

  std::vector<Person> people;
  people.reserve(order.size());
  for (uint32_t i : order) people.push_back(std::move(snap.people[i]));
  snap.people = std::move(people);
  for (Group& g : snap.groups) {
    std::sort(g.members.begin(), g.members.end());
    internal::Dedupe(g.members);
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
