// Members of one scope who are one person: each declares in a signed self field of the scope's
// profiles, "same-as:" and the other's id, that it is the other. Declarations made both ways
// join two members, and joins chain, so A-B and B-C make one person of three.
//
//   MergedPeople same = Merged(profiles, scope_id, Members(manifest));
//   if (auto it = same.find(id); it != same.end()) { it->second->ids ... }
//
// Nothing fails: a declaration that does not verify, names a non-member or the declarer itself,
// or is not answered is left out.
//
// Thread safety: none; the documents are only read.
#ifndef TAVRY_NOTEDOC_MANIFEST_MERGED_PEOPLE_H_
#define TAVRY_NOTEDOC_MANIFEST_MERGED_PEOPLE_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "notedoc/manifest/members.h"

namespace tavry::notedoc {

inline constexpr std::string_view kSameAsPrefix = "same-as:";

struct MergedPerson {
  std::vector<std::string> ids;  // in no fixed order
};

// Every member of a group of two or more maps to the group's one record; others are absent.
using MergedPeople = std::map<std::string, std::shared_ptr<const MergedPerson>>;

// The distinct field names under `people` / member / `self`, over every concurrent copy of each
// map, in the order first seen.
std::vector<std::string> SelfKeys(const Reader& profiles, const std::string& member);

MergedPeople Merged(const Reader& profiles, const std::string& scope_id, const MemberMap& members);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_MERGED_PEOPLE_H_
