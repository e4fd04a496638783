/*
 * Turns a membership document into display rows: live devices are tallied per user, member records
 * become rows, and rows of one person are folded together. Groups come from the records' person
 * keys and from the caller's `same_as`, joined before the fold. Every key of a group maps to the
 * same shared vector, and that pointer is the group's identity. Ids are replaced by the person's
 * only after folding, since names and groups are looked up by member key.
 */
#include "membership/members_list.h"

#include <algorithm>
#include <set>

#include "membership/rights/roles.h"

namespace tavry::membership {
namespace {

// The 64-bit first factor matters: the product is 2,592,000,000, which overflows a 32-bit int.
constexpr int64_t kAwayMs = int64_t{30} * 24 * 60 * 60 * 1000;

// Union by parent links; `Root` walks iteratively, so a long chain costs no stack.
class KeySets {
 public:
  std::string Root(std::string k) {
    // A new key becomes its own root, which is what ends the walk below; asking for a root
    // therefore also registers the key.
    parent_.try_emplace(k, k);
    while (parent_[k] != k) k = parent_[k];
    return k;
  }
  void Join(const std::string& a, const std::string& b) {
    const std::string ra = Root(a), rb = Root(b);
    // Links root to root. Linking `b` itself would cut it off from the set it was already in.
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

// A row that says no removal, or a removal its addition answered.
bool NotRemoved(const MemberInfo& r) { return r.removed_at == 0 || r.removed_at < r.added_at; }

// The group's rows folded into the row of its earliest-added id (ties by the id text).
MemberInfo FoldGroup(const std::vector<const MemberInfo*>& group) {
  std::vector<const MemberInfo*> sorted = group;
  std::sort(sorted.begin(), sorted.end(), [](const MemberInfo* a, const MemberInfo* b) {
    return a->added_at != b->added_at ? a->added_at < b->added_at : a->id < b->id;
  });
  // Needs a non-empty group. `head` is a copy, so the caller's rows stay untouched.
  MemberInfo head = *sorted.front();
  // The loop visits the head's own row again, so its counts and times start from zero or they
  // would be counted twice.
  head.devices = head.unprotected = head.away = 0;
  head.seen_at = head.removed_at = 0;
  bool live = false;
  for (const MemberInfo* r : sorted) {
    head.devices += r->devices;
    head.unprotected += r->unprotected;
    head.away += r->away;
    head.seen_at = std::max(head.seen_at, r->seen_at);
    head.is_self = head.is_self || r->is_self;
    head.provisional = head.provisional && r->provisional;
    // Strictly greater, so among equal ranks the earliest row's role stays.
    if (rights::Rank(r->role) > rights::Rank(head.role)) head.role = r->role;
    if (head.name.empty()) head.name = r->name;
    if (NotRemoved(*r)) {
      live = true;
    } else {
      head.removed_at = std::max(head.removed_at, r->removed_at);
    }
  }
  // One live row outweighs the removals gathered above: removals 9 and 0 give 0, while 7 and 9
  // give 9.
  if (live) head.removed_at = 0;
  return head;
}

}  // namespace

std::string Fingerprint(const std::string& id) {
  if (id.size() < 8) return id;
  return id.substr(0, 4) + " " + id.substr(4, 4);
}

std::string JoinShort(const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) out += (out.empty() ? "" : ", ") + Fingerprint(id);
  return out;
}

MergedPersons Successions(const rights::MemberMap& members) {
  std::map<std::string, std::vector<std::string>> by_person;
  for (const auto& [id, m] : members) {
    // A record with an origin joins no group here, so it keeps its own row unless `same_as` names
    // it.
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
    // Joining each key to its group's front is enough to connect groups: {a, b} and {b, c} meet at
    // b and become {a, b, c}.
    for (const auto& [key, group] : *m) sets.Join(group->front(), key);
  }
  return sets.Groups();
}

std::vector<MemberInfo> MergeMembers(const std::vector<MemberInfo>& rows,
                                     const MergedPersons& groups) {
  if (groups.empty()) return rows;
  std::map<std::string, const MemberInfo*> by_id;
  for (const MemberInfo& r : rows) by_id.emplace(r.id, &r);
  std::set<const std::vector<std::string>*> folded;
  std::vector<MemberInfo> out;
  for (const MemberInfo& r : rows) {
    auto group = groups.find(r.id);
    if (group == groups.end()) {
      out.push_back(r);
      continue;
    }
    // The first row met of a group emits the fold and later ones are skipped. Groups are told
    // apart by pointer, so equal vectors allocated separately would fold twice.
    if (!folded.insert(group->second.get()).second) continue;
    std::vector<const MemberInfo*> members;
    for (const std::string& id : *group->second) {
      // An id the listing has no row for is passed over.
      if (auto it = by_id.find(id); it != by_id.end()) members.push_back(it->second);
    }
    out.push_back(FoldGroup(members));
  }
  return out;
}

std::vector<MemberInfo> MemberRows(const rights::Membership& doc, const std::string& self,
                                   int64_t now, const MemberNames& names,
                                   const MergedPersons& same_as) {
  std::map<std::string, MemberInfo> counts;
  for (const auto& [id, d] : doc.devices) {
    if (!d.Active()) continue;
    MemberInfo& c = counts[d.user];
    ++c.devices;
    if (d.protection.empty() || d.protection == "none") ++c.unprotected;
    // A device with no sighting (0) is not away, nor is one seen exactly 30 days ago.
    if (d.seen_at > 0 && d.seen_at < now - kAwayMs) ++c.away;
    c.seen_at = std::max(c.seen_at, d.seen_at);
  }
  std::vector<MemberInfo> rows;
  for (const auto& [id, m] : doc.members) {
    if (m.added_at == 0 && m.sign_pub.empty()) continue;
    // A member without live devices gets a default entry here, so its counts are zero.
    MemberInfo r = counts[id];
    r.id = id;
    r.fingerprint = Fingerprint(id);
    r.color = m.color;
    r.role = m.role;
    r.added_at = m.added_at;
    r.removed_at = m.removed_at;
    r.provisional = m.provisional;
    r.is_self = !self.empty() && id == self;
    if (auto named = names.find(id); named != names.end()) {
      r.name = named->second.value;
      r.claimed = named->second.claimed;
    }
    rows.push_back(std::move(r));
  }
  rows = MergeMembers(rows, UnionMerged(Successions(doc.members), same_as));
  for (MemberInfo& r : rows) {
    auto m = doc.members.find(r.id);
    // Two rows can leave with the same id: a record with an origin is not folded by `Successions`,
    // yet still takes its person's id.
    if (m == doc.members.end() || m->second.person.empty() || m->second.person == r.id) continue;
    r.id = m->second.person;
    r.fingerprint = Fingerprint(r.id);
  }
  return rows;
}

}  // namespace tavry::membership
