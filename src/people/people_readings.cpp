/*
 * Turns a membership document into a shared, read-only ScopeReading, looked up by its heads and
 * pinned founder. Get holds the lock for the lookup and again for the insert, but not while the
 * reading is built.
 */
#include "people/people_readings.h"

#include <algorithm>
#include <vector>

#include "membership/manifest_read.h"
#include "membership/scopes/held_keys.h"

namespace tavry::membership {

PeopleReadings& PeopleReadings::Shared() {
  // Allocated once and not deleted, so the cache stays usable during static destruction.
  static PeopleReadings* const readings = new PeopleReadings();
  return *readings;
}

std::shared_ptr<const ScopeReading> PeopleReadings::Get(const crdt::Doc& doc,
                                                        const rights::Bytes& pinned) {
  Key key{HeadsKey(doc), pinned};
  {
    base::MutexLock lock(mu_);
    if (auto it = by_.find(key); it != by_.end()) return it->second.second;
  }
  auto reading = std::make_shared<ScopeReading>();
  reading->table =
      std::make_shared<const rights::RuleTable>(rights::RuleTableOf(ReadMembership(doc), pinned));
  reading->naming = NamingMembersOf(doc, pinned);
  reading->unredeemed = UnredeemedInvites(doc);
  base::MutexLock lock(mu_);
  if (by_.size() >= kMaxReadings) {
    // Drop the older half, by when each was made.
    std::vector<uint64_t> ages;
    for (const auto& [k, v] : by_) ages.push_back(v.first);
    // Numbers from next_ are unique, so with 512 entries the cut is the 257th smallest and exactly
    // 256 go.
    std::nth_element(ages.begin(), ages.begin() + ages.size() / 2, ages.end());
    const uint64_t cut = ages[ages.size() / 2];
    std::erase_if(by_, [&](const auto& e) { return e.second.first < cut; });
  }
  by_[std::move(key)] = {next_++, reading};
  return reading;
}

}  // namespace tavry::membership
