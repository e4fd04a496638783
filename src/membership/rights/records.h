// The records of a membership document that rights are made of, as the document's readers hand
// them over: members, folder rules, groups and group memberships, and the roster.
//
//   Membership m;                        // filled by the membership document's reader
//   m.members["ab12..."] = Member{...};
//   RuleTable t = RuleTableOf(m, {});    // rule_table.h
//
// Every field comes from a replicated document any member can write: nothing here is trusted
// until rule_table.h has checked its signature and the chain of certificates behind its signer.
#ifndef TAVRY_MEMBERSHIP_RIGHTS_RECORDS_H_
#define TAVRY_MEMBERSHIP_RIGHTS_RECORDS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/members.h"

namespace tavry::membership::rights {

using Bytes = std::vector<uint8_t>;

// A retirement of a rule, group or group membership. It counts only when `by` signed it
// (RetirementBinding, bindings.h) and may make the record it retires; a bare time is ignored.
struct Retirement {
  int64_t at = 0;  // "removedAt"; 0 while in force
  std::string by;  // "removedBy": member id, 32 hex digits
  Bytes sig;       // "removalSig": 64 bytes
};

// One member record, keyed by the member's user id in the scope (32 lower-case hex digits): the
// scope manifest's own, so a record read here signs and verifies the bytes the manifest does.
// `Active()` is while never removed, or added again after its removal.
using Member = notedoc::Member;

// The person a member record belongs to.
inline const std::string& PersonKeyOf(const Member& m) {
  return m.person.empty() ? m.id : m.person;
}

// A signed folder rule: for a person (person rules), a group (group rules) or "agents" (ceilings).
struct FolderRule {
  std::string folder;  // folder id, 32 hex digits
  std::string member;  // person key, group id or "agents"
  bool allow = false;
  std::string role;
  std::string set_by;  // member id of the signer
  int64_t at = 0;      // a rule with `at` 0 is never read
  Bytes sig;
  Retirement removed;
};

struct Group {
  std::string id, name, by;
  int64_t at = 0;
  Bytes sig;
  Retirement removed;
};

struct GroupMember {
  std::string group, person, by;
  int64_t at = 0;
  Bytes sig;
  Retirement removed;
};

// A vault roster entry that counts (verified); `left_at` not 0 once a signed departure stands.
struct RosterEntry {
  int64_t left_at = 0;
  std::string name;  // the name the vault recorded; empty when none is usable
};

// A device record, keyed by device id (32 hex digits); it counts for the member `user`. The
// manifest's own; `Active()` is while never revoked, or added again after its revocation.
using Device = notedoc::Device;

// The last bucket-admin key the document records: the key, the generation it applies from,
// and the member who signed it.
struct BucketAdminRecord {
  Bytes pub;
  int64_t from = 0;
  std::string by;
  Bytes sig;
};

using MemberMap = notedoc::MemberMap;
using RuleMap = std::map<std::string, std::vector<FolderRule>>;  // folder id -> rules

// What rights read of one membership document.
struct Membership {
  std::string scope_hex;  // the scope id (the vault id for the home), 32 lower-case hex digits
  Bytes founder;          // `scope.founder`: the founder's signing key; empty when none
  std::string heads;      // the document's heads, joined; the rules cache keys on it
  MemberMap members;
  RuleMap rules, group_rules, agent_rules;
  std::vector<Group> groups;
  std::vector<GroupMember> group_members;
  std::map<std::string, RosterEntry> roster;  // by person key
  std::map<std::string, Device> devices;      // by device id
  int64_t key_gen = 0;                        // `scope.keyGen`
  std::optional<BucketAdminRecord> bucket_admin;
  std::map<std::string, notedoc::Invite> invites;  // by link id: the joins they let in
};

}  // namespace tavry::membership::rights

#endif  // TAVRY_MEMBERSHIP_RIGHTS_RECORDS_H_
