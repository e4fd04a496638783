// The signed bytes of every membership record rights read, and their checks. Each binding is a
// label (no length) followed by fields, each a 4-byte big-endian length and its bytes; times are
// 8-byte big-endian numbers behind the length 8, a flag one byte behind the length 1.
//
//   Bytes msg = FolderRuleBinding(kFolderRuleLabel, scope_hex, rule);
//   bool ok = VerifyFolderRule(kFolderRuleLabel, scope_hex, setter.sign_pub, rule);
//
// Every Verify answers false for a key other than 32 bytes or a signature other than 64 bytes.
#ifndef TAVRY_MEMBERSHIP_RIGHTS_BINDINGS_H_
#define TAVRY_MEMBERSHIP_RIGHTS_BINDINGS_H_

#include <span>
#include <string_view>

#include "membership/rights/records.h"

namespace tavry::membership::rights {

inline constexpr std::string_view kFolderRuleLabel = "tavry/folder-rule/v1";
inline constexpr std::string_view kFolderGroupRuleLabel = "tavry/folder-group-rule/v1";
inline constexpr std::string_view kAgentCeilingLabel = "tavry/folder-agent-ceiling/v1";
inline constexpr std::string_view kGroupLabel = "tavry/group/v1";
inline constexpr std::string_view kGroupMemberLabel = "tavry/group-member/v1";
inline constexpr std::string_view kRetirementLabel = "tavry/record-retirement/v1";
inline constexpr std::string_view kBucketAdminLabel = "tavry/bucket-admin-key/v1";
inline constexpr std::string_view kFolderGrantLabel = "tavry/folder-grant/v1";

// The map names a retirement binding names its record by.
inline constexpr std::string_view kRulesMap = "rules";
inline constexpr std::string_view kGroupRulesMap = "groupRules";
inline constexpr std::string_view kAgentRulesMap = "agentRules";
inline constexpr std::string_view kGroupsMap = "groups";
inline constexpr std::string_view kGroupMembersMap = "groupMembers";
inline constexpr std::string_view kFoldersMap = "folders";
// The subject of every agent ceiling in "agentRules".
inline constexpr std::string_view kAgentsMember = "agents";

Bytes FolderRuleBinding(std::string_view label, std::string_view scope_hex, const FolderRule& r);
Bytes GroupBinding(std::string_view scope_hex, const Group& g);
Bytes GroupMemberBinding(std::string_view scope_hex, const GroupMember& g);
// Scope hex, map name, record key (its parts joined by "/"), the record's `At`, the removal
// time and the remover.
Bytes RetirementBinding(std::string_view scope_hex, std::string_view map, std::string_view key,
                        int64_t record_at, const Retirement& r);

// A folder granted to a scope: scope hex, folder hex, the grant's `addedAt` and the granter.
Bytes FolderGrantBinding(std::string_view scope_hex, std::string_view folder_hex, int64_t added_at,
                         std::string_view by);
bool VerifyFolderGrant(std::string_view scope_hex, std::string_view folder_hex, int64_t added_at,
                       std::string_view by, const Bytes& sig, const Bytes& pub);

// Scope hex, the 32-byte admin key, the generation it applies from, the signer.
Bytes BucketAdminBinding(std::string_view scope_hex, const BucketAdminRecord& r);
bool VerifyBucketAdmin(std::string_view scope_hex, const Bytes& pub, const BucketAdminRecord& r);

bool VerifyFolderRule(std::string_view label, std::string_view scope_hex, const Bytes& pub,
                      const FolderRule& r);
bool VerifyGroup(std::string_view scope_hex, const Bytes& pub, const Group& g);
bool VerifyGroupMember(std::string_view scope_hex, const Bytes& pub, const GroupMember& g);
// Whether `r` is a retirement signed under `pub`; false for a retirement without a signature.
bool VerifyRetirement(std::string_view scope_hex, std::string_view map, std::string_view key,
                      int64_t record_at, const Retirement& r, const Bytes& pub);

// The record keys retirements name.
std::string RuleKey(const FolderRule& r);
std::string GroupMemberKey(const GroupMember& g);

// Signs `message` with a 64-byte Ed25519 private key; for the writers of these records.
Bytes SignBinding(std::span<const uint8_t, 64> priv, const Bytes& message);

}  // namespace tavry::membership::rights

#endif  // TAVRY_MEMBERSHIP_RIGHTS_BINDINGS_H_
