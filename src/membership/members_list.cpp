#include "membership/members_list.h"

#include <algorithm>
#include <set>

#include "membership/rights/roles.h"

namespace tavry::membership {
namespace {

constexpr int64_t kAwayMs = int64_t{30} * 24 * 60 * 60 * 1000;

// Union by parent links; `Root` walks iteratively, so a long chain costs no stack.
class KeySets {
 public:
  std::string Root(std::string k) {
    parent_.try_emplace(k, k);
    while (parent_[k] != k) k = parent_[k];
    return k;
  }
  void Join(const std::string& a, const std::string& b) {
    const std::string ra = Root(a), rb = Root(b);
    if (ra != rb) parent_[rb] = ra;
  }
  MergedPersons Groups() {
    std::map<std::string, std::vector<std::string>> by_root;
    for (const auto& [k, unused] : parent_) by_root[Root(k)].push_back(k);
    MergedPersons out;
    for (auto& [root, keys] : by_root) {
      std::sort(keys.begin(), keys.end());
      auto shared = std::make_shared<const std::vector<std::string>>(keys);
      for (const std::string& k : keys) out[k] = shared;
    }
    return out;
  }

 private:
  std::map<std::string, std::string> parent_;
};

void Fold(MemberInfo& into, const MemberInfo& row) {
  into.devices += row.devices;
  into.unprotected += row.unprotected;
  into.away += row.away;
  into.seen_at = std::max(into.seen_at, row.seen_at);
  into.is_self = into.is_self || row.is_self;
  into.provisional = into.provisional && row.provisional;
  if (rights::Rank(row.role) > rights::Rank(into.role)) into.role = row.role;
  if (into.name.empty()) into.name = row.name;
}

std::vector<MemberInfo> FoldMerged(std::vector<MemberInfo> rows, const MergedPersons& merged,
                                   const rights::MemberMap& members) {
  if (merged.empty()) return rows;
  std::map<const std::vector<std::string>*, std::vector<MemberInfo>> groups;
  std::vector<MemberInfo> out;
  for (MemberInfo& r : rows) {
    auto it = merged.find(r.id);
    if (it == merged.end()) {
      out.push_back(std::move(r));
    } else {
      groups[it->second.get()].push_back(std::move(r));
    }
  }
  for (auto& [unused, g] : groups) {
    std::sort(g.begin(), g.end(), [](const MemberInfo& a, const MemberInfo& b) {
      return a.added_at != b.added_at ? a.added_at < b.added_at : a.id < b.id;
    });
    MemberInfo head = g.front();
    bool all_removed = !rights::Active(members.at(head.id));
    int64_t latest_removal = head.removed_at;
    for (size_t i = 1; i < g.size(); ++i) {
      Fold(head, g[i]);
      all_removed = all_removed && !rights::Active(members.at(g[i].id));
      latest_removal = std::max(latest_removal, g[i].removed_at);
    }
    head.removed_at = all_removed ? latest_removal : 0;
    out.push_back(std::move(head));
  }
  return out;
}

}  // namespace

std::string Fingerprint(const std::string& id) {
  if (id.size() < 8) return id;
  return id.substr(0, 4) + " " + id.substr(4, 4);
}

MergedPersons Successions(const rights::MemberMap& members) {
  std::map<std::string, std::vector<std::string>> by_person;
  for (const auto& [id, m] : members) {
    if (m.origin.empty()) by_person[rights::PersonKeyOf(m)].push_back(id);
  }
  MergedPersons out;
  for (auto& [person, keys] : by_person) {
    if (keys.size() < 2) continue;
    auto shared = std::make_shared<const std::vector<std::string>>(keys);  // map order: sorted
    for (const std::string& k : keys) out[k] = shared;
  }
  return out;
}

MergedPersons UnionMerged(const MergedPersons& a, const MergedPersons& b) {
  if (b.empty()) return a;
  if (a.empty()) return b;
  KeySets sets;
  for (const MergedPersons* m : {&a, &b}) {
    for (const auto& [key, group] : *m) sets.Join(group->front(), key);
  }
  return sets.Groups();
}

std::vector<MemberInfo> MemberRows(const rights::Membership& doc, const std::string& self,
                                   int64_t now, const MergedPersons& same_as) {
  std::map<std::string, MemberInfo> counts;
  for (const auto& [id, d] : doc.devices) {
    if (!rights::Live(d)) continue;
    MemberInfo& c = counts[d.user];
    ++c.devices;
    if (d.protection.empty() || d.protection == "none") ++c.unprotected;
    if (d.seen_at > 0 && d.seen_at < now - kAwayMs) ++c.away;
    c.seen_at = std::max(c.seen_at, d.seen_at);
  }
  std::vector<MemberInfo> rows;
  for (const auto& [id, m] : doc.members) {
    if (m.added_at == 0 && m.sign_pub.empty()) continue;
    MemberInfo r = counts[id];
    r.id = id;
    r.fingerprint = Fingerprint(id);
    r.color = m.color;
    r.role = m.role;
    r.added_at = m.added_at;
    r.removed_at = m.removed_at;
    r.provisional = m.provisional;
    r.is_self = !self.empty() && id == self;
    rows.push_back(std::move(r));
  }
  rows = FoldMerged(std::move(rows), UnionMerged(Successions(doc.members), same_as), doc.members);
  for (MemberInfo& r : rows) {
    auto m = doc.members.find(r.id);
    if (m == doc.members.end() || m->second.person.empty() || m->second.person == r.id) continue;
    r.id = m->second.person;
    r.fingerprint = Fingerprint(r.id);
  }
  return rows;
}

}  // namespace tavry::membership
