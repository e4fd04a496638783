/*
 * Finds the first signed folder rule, group or membership that a change takes away without a
 * rightful replacement. StatementsOf turns each document into a map from a phrase naming the key
 * to the signed copies under it. StatementsVandalized looks up each copy of before in the map of
 * after, and asks StandingSigner about the signer only when the exact copy is gone.
 */
#include "notedoc/manifest/statements_kept.h"

#include <algorithm>
#include <map>
#include <vector>

#include "base/crypto.h"
#include "fmt/format.h"
#include "notedoc/manifest/entries.h"
#include "notedoc/manifest/folder_rules.h"
#include "notedoc/manifest/groups.h"
#include "notedoc/manifest/header.h"

namespace tavry::notedoc {

namespace {

// The binding is built from the entry's own fields, so comparing it together with signer and
// signature tells whether the statement is unchanged.
struct SignedCopy {
  std::string by{};
  ByteString binding{};
  ByteString sig{};
  bool operator==(const SignedCopy&) const = default;
};

// The phrase naming a key, to every copy stored under it.
using Statements = std::map<std::string, std::vector<SignedCopy>>;

void ReadRules(const Reader& r, const std::string& scope_id, std::string_view map,
               std::string_view label, std::string_view what, Statements& out) {
  EachNestedEntry(r, map, [&](const std::string& folder, const std::string& member, ObjId e) {
    FolderRule rule{.folder = folder,
                    .member = member,
                    .allow = BoolOf(r, e, "allow"),
                    .role = Str(r, e, "role"),
                    .set_by = Str(r, e, "addedBy"),
                    .at = MaxInt(r, e, "addedAt")};
    // MaxInt gives 0 for a missing time as well as for a negative one, and an entry without a time
    // above 0 is not counted as a statement.
    if (rule.at == 0) return;
    // Agent rules are keyed by folder alone, so entries of several members under one folder gather
    // as copies of the same key.
    std::string key = map == "agentRules"
                          ? fmt::format("{} at folder {}", what, folder)
                          : fmt::format("{} for {} at folder {}", what, member, folder);
    out[key].push_back(
        {rule.set_by, FolderRuleBindingUnder(label, scope_id, rule), BytesOf(r, e, "memberCert")});
  });
}

Statements StatementsOf(const Reader& r, const std::string& scope_id) {
  Statements out;
  ReadRules(r, scope_id, "rules", kFolderRuleLabel, "the rule", out);
  ReadRules(r, scope_id, "groupRules", kFolderGroupRuleLabel, "the group rule", out);
  ReadRules(r, scope_id, "agentRules", kAgentCeilingLabel, "the agent ceiling", out);
  EachEntry(r, kRootObjId, "groups", [&](const std::string& id, ObjId e) {
    const int64_t at = MaxInt(r, e, "at");
    if (at == 0) return;
    const std::string by = Str(r, e, "by");
    out["group " + id].push_back(
        {by, GroupBinding(scope_id, id, Str(r, e, "name"), by, at), BytesOf(r, e, "sig")});
  });
  EachNestedEntry(
      r, "groupMembers", [&](const std::string& group, const std::string& person, ObjId e) {
        const int64_t at = MaxInt(r, e, "at");
        if (at == 0) return;
        const std::string by = Str(r, e, "by");
        out[fmt::format("the membership of {} in group {}", person, group)].push_back(
            {by, GroupMemberBinding(scope_id, group, person, by, at), BytesOf(r, e, "sig")});
      });
  return out;
}

// The signer's record when the statement verifies under their key, they are active and their
// chain leads back to `founder` in `side`; null else.
const Member* StandingSigner(VandalismSide& side, const SignedCopy& s, const ByteString& founder,
                             const std::string& scope_id) {
  const MemberMap& members = side.checked().members();
  auto it = members.find(s.by);
  if (it == members.end() || !it->second.Active()) return nullptr;
  const Member& m = it->second;
  if (m.sign_pub.size() != 32 || s.sig.size() != 64) return nullptr;
  if (!base::Ed25519Verify(m.sign_pub, s.binding, s.sig)) return nullptr;
  // A founder key of any other size skips the chain test; the active record and the signature then
  // decide alone.
  if (founder.size() == 32 && !side.Admitted(s.by, founder, scope_id)) return nullptr;
  return &m;
}

}  // namespace

std::string StatementsVandalized(VandalismSide& before, VandalismSide& after,
                                 const std::string& scope_hex) {
  // Signed under the id the document records, as its rights readers verify them.
  std::string bound = ScopeIDHex(before.reader());
  if (bound.empty()) bound = scope_hex;
  const Statements was = StatementsOf(before.reader(), bound);
  if (was.empty()) return "";
  // Both documents are bound under the id taken from before, so unchanged fields give equal
  // bindings even when after records a different id.
  const Statements now = StatementsOf(after.reader(), bound);
  // The founder of before also judges the signers in after, so a replacement's chain cannot count
  // by leading to a founder the change brought in.
  const ByteString founder = Founder(before.reader());
  const int admin = Rank("admin");
  for (const auto& [key, copies] : was) {
    auto it = now.find(key);
    const std::vector<SignedCopy> none;
    const std::vector<SignedCopy>& there = it == now.end() ? none : it->second;
    for (const SignedCopy& s : copies) {
      if (std::find(there.begin(), there.end(), s) != there.end()) continue;
      // A copy whose signer did not stand in before was never protected, so losing it is no loss.
      const Member* signer = StandingSigner(before, s, founder, scope_hex);
      if (signer == nullptr) continue;
      // The signer's role in before sets the bar, capped at admin: a rule signed by an owner (6)
      // needs rank 4, one signed by a writer (3) needs rank 3.
      const int needed = std::min(Rank(signer->role), admin);
      auto rightful = [&](const SignedCopy& x) {
        const Member* by = StandingSigner(after, x, founder, scope_hex);
        return by != nullptr && Rank(by->role) >= needed;
      };
      // One rightful copy is enough, and it may be one that already lay beside the lost copy in
      // before.
      if (std::none_of(there.begin(), there.end(), rightful)) return key;
    }
  }
  return "";
}

}  // namespace tavry::notedoc
