/*
 * Turns signed same-person declarations into groups of members. One pass over the member list
 * collects each verified declaration as a directed pair, then pairs whose reverse was also
 * collected are joined in a union-find, and its sets become shared records. Collecting has to
 * finish before joining starts, because the answer to a declaration may come from a member visited
 * later.
 */
#include "notedoc/manifest/merged_people.h"

#include <set>
#include <utility>

#include "notedoc/manifest/profiles.h"

namespace tavry::notedoc {

namespace {

// Union-find over member ids. `Find` walks iteratively and then points every id on the way at
// the root, so neither a long chain nor a hostile one costs stack.
class Sets {
 public:
  const std::string& Find(const std::string& a) {
    // An id not seen before is added as its own root.
    auto it = parent_.try_emplace(a, a).first;
    std::string root = it->second;
    for (auto up = parent_.find(root); up->second != root; up = parent_.find(root)) {
      root = up->second;
    }
    // With a -> b -> c and root c, the exchange points a at c and steps to b, whose parent is
    // already c, so the loop ends.
    for (auto at = it; at->second != root;) {
      std::string next = std::exchange(at->second, root);
      at = parent_.find(next);
    }
    return parent_.find(root)->first;
  }
  void Join(const std::string& a, const std::string& b) {
    std::string ra = Find(a);
    // Refers to a key inside the map; it stays valid because std::map does not move its nodes.
    const std::string& rb = Find(b);
    if (ra != rb) parent_[ra] = rb;
  }
  MergedPeople Groups() {
    std::map<std::string, std::vector<std::string>> by_root;
    // `Find` rewrites parents during this loop but adds no entry, as the ids it meets are already
    // keys.
    for (const auto& entry : parent_) by_root[Find(entry.first)].push_back(entry.first);
    MergedPeople out;
    for (auto& [root, ids] : by_root) {
      if (ids.size() < 2) continue;
      auto one = std::make_shared<const MergedPerson>(MergedPerson{std::move(ids)});
      for (const std::string& id : one->ids) out[id] = one;
    }
    return out;
  }

 private:
  std::map<std::string, std::string> parent_;
};

}  // namespace

std::vector<std::string> SelfKeys(const Reader& profiles, const std::string& member) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (ObjId people : MapObjs(profiles, kRootObjId, "people")) {
    for (ObjId person : MapObjs(profiles, people, member)) {
      for (ObjId self : MapObjs(profiles, person, "self")) {
        for (std::string& key : profiles.Keys(self)) {
          if (seen.insert(key).second) out.push_back(std::move(key));
        }
      }
    }
  }
  return out;
}

MergedPeople Merged(const Reader& profiles, const std::string& scope_id, const MemberMap& members) {
  std::set<std::pair<std::string, std::string>> claims;
  for (const auto& [id, m] : members) {
    for (const std::string& key : SelfKeys(profiles, id)) {
      if (!key.starts_with(kSameAsPrefix)) continue;
      std::string other = key.substr(kSameAsPrefix.size());
      // A claim on oneself would pass as its own reverse below.
      if (other == id || !members.contains(other)) continue;
      // The signed value must repeat the id in the key.
      if (VerifiedSelfField(profiles, scope_id, id, key, m.sign_pub) == other) {
        claims.emplace(id, std::move(other));
      }
    }
  }
  Sets sets;
  for (const auto& [from, to] : claims) {
    if (claims.contains({to, from})) sets.Join(from, to);
  }
  return sets.Groups();
}

}  // namespace tavry::notedoc
