// The records of a membership document that rights are made of and the scope manifest's own
// readers do not cover: folder rules (person rules, group rules, agent ceilings), groups, group
// memberships, the roster's departures and the bucket-admin keys, read and written in the
// document's own layout.
//
//   RuleMap rules = FolderRulesIn(doc, kRulesMap);   // folder id -> rules, conflicting copies each
//   PutFolderRuleIn(doc, kRulesMap, rule).value();
//
// Readers never fail and check nothing: a missing key reads as empty, a record whose `At` is 0
// is left out, and signatures are the rule table's business (rule_table.h). Writers record what
// they are given, commit "scope.membership" once when they wrote, and answer whether they did.
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_MEMBERSHIP_MANIFEST_RECORDS_H_
#define TAVRY_MEMBERSHIP_MANIFEST_RECORDS_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "crdt/doc.h"
#include "membership/rights/records.h"

namespace tavry::membership {

using rights::BucketAdminRecord;
using rights::FolderRule;
using rights::Group;
using rights::GroupMember;
using rights::Retirement;
using rights::RosterEntry;
using rights::RuleMap;

// The map `map` ("rules", "groupRules" or "agentRules") as folder id to its rules in document
// order, one per conflicting record; `At` and the removal time are the greatest of their copies.
RuleMap FolderRulesIn(const crdt::Reader& r, std::string_view map);
// Every group record with `At` above 0, in id order.
std::vector<Group> GroupsIn(const crdt::Reader& r);
// Every group-membership record with `At` above 0, one per conflicting record.
std::vector<GroupMember> GroupMembersIn(const crdt::Reader& r);
// The roster's counting entries (notedoc::CountingPeople) by person key, a name that is not
// usable (scope_names.h) read as none.
std::map<std::string, RosterEntry> RosterIn(const crdt::Reader& r);
// The bucket-admin key recorded for the greatest generation; nothing when none is recorded.
std::optional<BucketAdminRecord> LastBucketAdmin(const crdt::Reader& r);

// Writes the rule under its folder and member unless the folder, member or `At` is missing, or
// a record with the same `At`, `Allow` and `Role` stands there already.
base::Result<bool> PutFolderRuleIn(crdt::Doc& doc, std::string_view map, const FolderRule& rule);
// Writes the group unless its id, name or `At` is missing or the stored record has the same `At`,
// name and signer.
base::Result<bool> PutGroup(crdt::Doc& doc, const Group& g);
// Writes the membership unless its group, person or `At` is missing or a stored record has the
// same `At` and signer.
base::Result<bool> PutGroupMember(crdt::Doc& doc, const GroupMember& g);
// Writes the retirement (time, remover, signature) onto every stored copy of that record with the
// same `At` that carries no retirement of the same remover yet.
base::Result<bool> RetireFolderRuleIn(crdt::Doc& doc, std::string_view map, const FolderRule& rule,
                                      const Retirement& by);
base::Result<bool> RetireGroup(crdt::Doc& doc, const Group& g, const Retirement& by);
base::Result<bool> RetireGroupMember(crdt::Doc& doc, const GroupMember& g, const Retirement& by);
// Records the key under its generation (`from`) once; nothing for a key that is not 32 bytes or a
// negative generation.
base::Result<bool> PutBucketAdmin(crdt::Doc& doc, const BucketAdminRecord& rec);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_MANIFEST_RECORDS_H_
