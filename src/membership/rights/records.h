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

#include "notedoc/manifest/invites.h"

namespace tavry::membership::rights {

using Bytes = std::vector<uint8_t>;

// A retirement of a rule, group or group membership. It counts only when `by` signed it
// (RetirementBinding, bindings.h) and may make the record it retires; a bare time is ignored.
struct Retirement {
  int64_t at = 0;  // "removedAt"; 0 while in force
  std::string by;  // "removedBy": member id, 32 hex digits
  Bytes sig;       // "removalSig": 64 bytes
};

// One member record, keyed by the member's user id in the scope (32 lower-case hex digits).
struct Member {
  std::string id;
  Bytes sign_pub;  // 32-byte Ed25519
  Bytes box_pub;   // 32-byte X25519
  std::string role;
  std::string color;
  std::string added_by;  // member id of the certifier; the founder certifies itself
  Bytes cert;            // MemberBinding (member_chain.h) signed by `added_by`
  int64_t added_at = 0;
  int64_t removed_at = 0;
  bool provisional = false;
  std::string origin;  // the scope this record was carried in from; "" when its own
  std::string person;  // "" when the record is its own person
  // A link join's: the link's id, the grant's redeem-by time and its own signature.
  std::string via_link;
  int64_t redeem_by = 0;
  Bytes self_cert;
};

// A member is active while never removed, or added again after its removal.
inline bool Active(const Member& m) { return m.removed_at < m.added_at; }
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

// A device record, keyed by device id (32 hex digits); it counts for the member `user`.
struct Device {
  std::string id, user;
  Bytes sign_pub;  // 32-byte Ed25519
  Bytes cert;      // the device certificate by `user`'s key over id, sign_pub, box_pub, cert_at
  int64_t cert_at = 0;
  Bytes box_pub, box_sig;
  std::string platform, protection;
  int64_t seen_at = 0, added_at = 0, revoked_at = 0;
  int honors = 0;
};

// A device is live while never revoked, or added again after its revocation.
inline bool Live(const Device& d) { return d.revoked_at < d.added_at; }

// The last bucket-admin key the document records: the key, the generation it applies from,
// and the member who signed it.
struct BucketAdminRecord {
  Bytes pub;
  int64_t from = 0;
  std::string by;
  Bytes sig;
};

using MemberMap = std::map<std::string, Member>;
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
