// Folder rules: per shared folder, a signed decision that narrows or widens access for one
// person (`rules`), for a group (`groupRules`) or caps what AI agents may do (`agentRules`).
// Each map's rules are signed under a label of their own, so a rule cannot be moved between maps.
//
//   FolderRule rule{.folder = f, .member = person, .allow = true, .role = "writer",
//                   .set_by = my_id, .at = now};
//   rule.sig = Sign(FolderRuleBindingUnder(kFolderRuleLabel, scope, rule));
//   PutFolderRuleIn(doc, RuleMap::kRules, rule).value();
//
// Stored under <map> / <folder id> / <member> as `allow`, `role`, `addedBy`, `addedAt`,
// `memberCert` (the signature), `removedAt` and `seen` (equal to `addedAt`). The retirement time
// is not signed. Writers record what they are given without checking the setter's rights; the
// rights table keeps only rules from members who may set them.
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_NOTEDOC_MANIFEST_FOLDER_RULES_H_
#define TAVRY_NOTEDOC_MANIFEST_FOLDER_RULES_H_

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "notedoc/manifest/values.h"

namespace tavry::notedoc {

inline constexpr std::string_view kFolderRuleLabel = "tavry/folder-rule/v1";
inline constexpr std::string_view kFolderGroupRuleLabel = "tavry/folder-group-rule/v1";
inline constexpr std::string_view kAgentCeilingLabel = "tavry/folder-agent-ceiling/v1";
// The `member` of every agent ceiling.
inline constexpr std::string_view kAgentsMember = "agents";

enum class RuleMap {
  kRules,       // "rules": a person's id
  kGroupRules,  // "groupRules": a group id
  kAgentRules,  // "agentRules": "agents"
};

struct FolderRule {
  std::string folder{};
  std::string member{};
  bool allow = false;  // true grants `role` (caps agents at it); false keeps out
  Role role{};         // may be empty when `allow` is false
  std::string set_by{};
  int64_t at = 0;
  ByteString sig{};
  int64_t removed_at = 0;  // 0: never retired
  bool Live() const { return removed_at < at; }
  friend bool operator==(const FolderRule&, const FolderRule&) = default;
};

// The three forms an agent ceiling takes.
enum class AgentCeiling { kReader, kCommenter, kNone };
// The unsigned ceiling rule of `form` for `folder`.
FolderRule AgentCeilingRule(const std::string& folder, AgentCeiling form, const std::string& set_by,
                            int64_t at);
// The form `rule` holds; nothing for any other allow and role.
std::optional<AgentCeiling> CeilingOf(const FolderRule& rule);

// The label, then scope id, folder, member, the allow flag, role, setter and time.
ByteString FolderRuleBindingUnder(std::string_view label, const std::string& scope_id,
                                  const FolderRule& rule);
// False unless `pub` is 32 bytes, `sig` is not empty and it verifies under the map's label.
bool VerifyFolderRule(const std::string& scope_id, std::span<const uint8_t> pub,
                      const FolderRule& rule);
bool VerifyFolderGroupRule(const std::string& scope_id, std::span<const uint8_t> pub,
                           const FolderRule& rule);
bool VerifyAgentCeiling(const std::string& scope_id, std::span<const uint8_t> pub,
                        const FolderRule& rule);

// Folder id to every copy of every rule with a time: one member can have several entries.
std::map<std::string, std::vector<FolderRule>> FolderRulesIn(const Reader& r, RuleMap map);
// False for an empty folder or member, a time of 0, or when the folder holds an entry with the
// same member, time, allow flag and role. Writes `removedAt` 0, so setting a retired rule
// again makes it live.
base::Result<bool> PutFolderRuleIn(Doc& doc, RuleMap map, const FolderRule& rule);
// Retires every live copy of the member's map, so that a rule two devices set at once is lifted
// whole; false when no entry of the member is live.
base::Result<bool> RetireFolderRuleIn(Doc& doc, RuleMap map, const std::string& folder,
                                      const std::string& member, int64_t at);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_FOLDER_RULES_H_
