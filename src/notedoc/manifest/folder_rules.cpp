/*
 * Builds, verifies, stores and retires folder decisions held in three root maps. The public checks
 * differ only in the label they hand to VerifyUnder, which rebuilds the signed bytes from the
 * rule, so a change to any signed field makes the signature fail. Both writers start from
 * FolderRulesIn and so judge duplicates and liveness over every concurrent copy; they commit only
 * after writing. Neither checks a signature, so the caller must fill `sig` last, once the other
 * signed fields are set.
 */
#include "notedoc/manifest/folder_rules.h"

#include <algorithm>

#include "base/crypto.h"
#include "notedoc/manifest/binding.h"
#include "notedoc/manifest/entries.h"

namespace tavry::notedoc {

namespace {

// These strings are the stored root keys: renaming one would leave the rules already written under
// the old key unread.
std::string_view NameOf(RuleMap map) {
  switch (map) {
    case RuleMap::kRules:
      return "rules";
    case RuleMap::kGroupRules:
      return "groupRules";
    case RuleMap::kAgentRules:
      return "agentRules";
  }
  return "rules";
}

// `pub` is judged by length alone; that it belongs to `set_by` is for the caller to establish.
bool VerifyUnder(std::string_view label, const std::string& scope_id, std::span<const uint8_t> pub,
                 const FolderRule& rule) {
  if (pub.size() != 32 || rule.sig.empty()) return false;
  return base::Ed25519Verify(pub, FolderRuleBindingUnder(label, scope_id, rule), rule.sig);
}

}  // namespace

// Leaves `sig` empty. kNone keeps the default empty role beside allow false, the one pair
// CeilingOf reads back as kNone.
FolderRule AgentCeilingRule(const std::string& folder, AgentCeiling form, const std::string& set_by,
                            int64_t at) {
  FolderRule rule{
      .folder = folder, .member = std::string(kAgentsMember), .set_by = set_by, .at = at};
  rule.allow = form != AgentCeiling::kNone;
  if (form == AgentCeiling::kReader) rule.role = "reader";
  if (form == AgentCeiling::kCommenter) rule.role = "commenter";
  return rule;
}

// Looks at `allow` and `role` only, not at the member or map. Allow with "writer" gives nothing,
// and so does a denial that names "reader".
std::optional<AgentCeiling> CeilingOf(const FolderRule& rule) {
  if (!rule.allow) return rule.role.empty() ? std::optional(AgentCeiling::kNone) : std::nullopt;
  if (rule.role == "reader") return AgentCeiling::kReader;
  if (rule.role == "commenter") return AgentCeiling::kCommenter;
  return std::nullopt;
}

ByteString FolderRuleBindingUnder(std::string_view label, const std::string& scope_id,
                                  const FolderRule& rule) {
  // A named byte, because the span below needs an address that stays valid until the binding is
  // done.
  const uint8_t allow = rule.allow ? 1 : 0;
  // The order of the fields is part of what is signed, so moving one invalidates existing
  // signatures. `removed_at` is left out, which lets a rule still verify after it is retired.
  return Binding(label)
      .Text(scope_id)
      .Text(rule.folder)
      .Text(rule.member)
      .Bytes(std::span<const uint8_t>(&allow, 1))
      .Text(rule.role)
      .Text(rule.set_by)
      .Time(rule.at)
      .Done();
}

bool VerifyFolderRule(const std::string& scope_id, std::span<const uint8_t> pub,
                      const FolderRule& rule) {
  return VerifyUnder(kFolderRuleLabel, scope_id, pub, rule);
}

bool VerifyFolderGroupRule(const std::string& scope_id, std::span<const uint8_t> pub,
                           const FolderRule& rule) {
  return VerifyUnder(kFolderGroupRuleLabel, scope_id, pub, rule);
}

bool VerifyAgentCeiling(const std::string& scope_id, std::span<const uint8_t> pub,
                        const FolderRule& rule) {
  return VerifyUnder(kAgentCeilingLabel, scope_id, pub, rule);
}

std::map<std::string, std::vector<FolderRule>> FolderRulesIn(const Reader& r, RuleMap map) {
  std::map<std::string, std::vector<FolderRule>> out;
  EachNestedEntry(r, NameOf(map),
                  [&](const std::string& folder, const std::string& member, ObjId e) {
                    FolderRule rule{.folder = folder,
                                    .member = member,
                                    .allow = BoolOf(r, e, "allow"),
                                    .role = Str(r, e, "role"),
                                    .set_by = Str(r, e, "addedBy"),
                                    .at = MaxInt(r, e, "addedAt"),
                                    .sig = BytesOf(r, e, "memberCert"),
                                    .removed_at = MaxInt(r, e, "removedAt")};
                    // The folder's key is made only when a rule is kept, so a folder missing from
                    // the result has no timed rule at all.
                    if (rule.at != 0) out[folder].push_back(std::move(rule));
                  });
  return out;
}

base::Result<bool> PutFolderRuleIn(Doc& doc, RuleMap map, const FolderRule& rule) {
  if (rule.folder.empty() || rule.member.empty() || rule.at == 0) return false;
  std::map<std::string, std::vector<FolderRule>> all = FolderRulesIn(doc, map);
  if (auto it = all.find(rule.folder); it != all.end()) {
    // Setter and signature are not compared, so the same decision signed by someone else is no
    // change. Retired copies count too: a rule set at 5000 and retired at 5500 is refused at 5000
    // but accepted at 6000.
    auto same = [&](const FolderRule& r) {
      return r.member == rule.member && r.at == rule.at && r.allow == rule.allow &&
             r.role == rule.role;
    };
    if (std::any_of(it->second.begin(), it->second.end(), same)) return false;
  }
  // Taken after the duplicate check, so that a refused put leaves the document untouched.
  TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTargetAt(doc, {NameOf(map), rule.folder, rule.member}));
  doc.Put(entry, "allow", crdt::NewBool(rule.allow));
  doc.Put(entry, "role", crdt::NewStr(rule.role));
  doc.Put(entry, "addedBy", crdt::NewStr(rule.set_by));
  doc.Put(entry, "addedAt", crdt::NewInt(rule.at));
  doc.Put(entry, "memberCert", crdt::NewBytes(rule.sig));
  // Clears an older retirement. If 5500 stayed here, a different rule set at 5000 would read as
  // retired from the start.
  doc.Put(entry, "removedAt", crdt::NewInt(0));
  doc.Put(entry, "seen", crdt::NewInt(rule.at));
  CommitMembership(doc);
  return true;
}

// `at` must not be earlier than a copy's add time for that copy to end up retired: 5500 retires a
// rule of 5000, while 4900 leaves it live.
base::Result<bool> RetireFolderRuleIn(Doc& doc, RuleMap map, const std::string& folder,
                                      const std::string& member, int64_t at) {
  std::map<std::string, std::vector<FolderRule>> all = FolderRulesIn(doc, map);
  auto it = all.find(folder);
  if (it == all.end()) return false;
  auto live = [&](const FolderRule& r) { return r.member == member && r.Live(); };
  if (std::none_of(it->second.begin(), it->second.end(), live)) return false;
  if (!RetireLiveCopies(doc, {NameOf(map), folder, member}, "addedAt", "removedAt", at)) {
    return false;
  }
  CommitMembership(doc);
  return true;
}

}  // namespace tavry::notedoc
