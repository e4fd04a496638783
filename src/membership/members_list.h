// The member rows the people view, the access view and the operations layer show: one row per
// member record, the keys of one person folded into one row.
//
//   std::vector<MemberInfo> rows = MemberRows(doc, self_hex, now_ms, names);
#ifndef TAVRY_MEMBERSHIP_MEMBERS_LIST_H_
#define TAVRY_MEMBERSHIP_MEMBERS_LIST_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "membership/rights/records.h"
#include "membership/scope_names.h"

namespace tavry::membership {

struct MemberInfo {
  std::string id, name;
  bool claimed = false;
  std::string fingerprint, color, role;
  int64_t added_at = 0, removed_at = 0;
  bool provisional = false, is_self = false;
  int devices = 0, unprotected = 0, away = 0;
  int64_t seen_at = 0;
};

// Member key -> what the member is called (the profiles document's reading).
using MemberNames = std::map<std::string, ResolvedName>;
// Member key -> the sorted keys of the person it belongs to.
using MergedPersons = std::map<std::string, std::shared_ptr<const std::vector<std::string>>>;

// "a1b2 c3d4" for an id of at least 8 characters; a shorter id is its own fingerprint.
std::string Fingerprint(const std::string& id);
// The fingerprints of `ids` joined by ", ".
std::string JoinShort(const std::vector<std::string>& ids);

// Every key without `Origin` grouped by person key, groups of two or more only.
MergedPersons Successions(const rights::MemberMap& members);
// The groups of both joined: two keys belong together when a chain of groups joins them.
MergedPersons UnionMerged(const MergedPersons& a, const MergedPersons& b);

// The rows with every group folded into one row in the place of its first row: the row of its
// earliest-added id (ties by the id text) with the devices counted over all, the latest sighting,
// the highest-ranking role, the first name given, self and provisional as any and all rows say,
// and no removal unless every row was removed (then the latest). Ids without a row are passed
// over; with no groups the rows come back as they are.
std::vector<MemberInfo> MergeMembers(const std::vector<MemberInfo>& rows,
                                     const MergedPersons& groups);

// The rows of every record that was added or has a key, devices counted by their live records
// (away: last seen more than 30 days before `now`), merged persons folded into the row of their
// earliest key, and rows of a record naming a person keyed by that person. Each record's name is
// the one `names` holds for its key, taken before the folding; none when it holds none.
std::vector<MemberInfo> MemberRows(const rights::Membership& doc, const std::string& self,
                                   int64_t now, const MemberNames& names = {},
                                   const MergedPersons& same_as = {});

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_MEMBERS_LIST_H_
