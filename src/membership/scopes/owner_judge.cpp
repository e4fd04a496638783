/*
 * Builds the pair of callbacks that decide whether a claiming scope may take over a note. One asks
 * the store whether the note has heads; the other compares founders read from membership
 * documents, or looks the claimant's founder up among the home's certified owners.
 */
#include "membership/scopes/owner_judge.h"

#include "base/role_rank.h"
#include "membership/scopes/scope_ids.h"
#include "notedoc/manifest/header.h"

namespace tavry::membership {
namespace {

std::vector<uint8_t> FounderOf(vsync::DocStore& docs, const vsync::ScopeID& home,
                               const vsync::ScopeID& scope) {
  auto manifest = docs.Peek(ManifestOf(home, scope));
  if (!manifest.ok()) return {};
  std::vector<uint8_t> founder = notedoc::Founder(**manifest);
  if (founder.size() != 32) return {};
  return founder;
}

// Only owners' devices hold the vault master key, under which a folder is narrowed.
bool CertifiedHomeOwner(const rights::RuleTable& home, const std::vector<uint8_t>& key) {
  for (const std::string& id : home.certified) {
    const rights::Member* member = home.Counting(id);
    if (member != nullptr && member->sign_pub == key && base::RoleRank(member->role) == 6) {
      return true;
    }
  }
  return false;
}

}  // namespace

OwnerClaims OwnerJudge(vsync::DocStore& docs, const vsync::ScopeID& home,
                       HomeRulesSource home_rules) {
  OwnerClaims judge;
  judge.held = [&docs](const vsync::NoteID& note) {
    std::optional<vsync::Heads> heads = docs.GraphHeads(note);
    return heads && !heads->empty();
  };
  judge.may_move = [&docs, home, rules = std::move(home_rules)](const vsync::ScopeID& claimant,
                                                                const vsync::NoteID&,
                                                                const vsync::ScopeID& current) {
    const std::vector<uint8_t> founder = FounderOf(docs, home, claimant);
    // An unreadable founder comes back empty, and refusing it here keeps two unreadable documents
    // from comparing as equal below.
    if (founder.empty()) return false;
    if (current != home) return FounderOf(docs, home, current) == founder;
    // The rules are fetched on each call, so a judge kept for long follows the current table. A
    // missing source or a null table refuses the move.
    const std::shared_ptr<const rights::RuleTable> table = rules ? rules() : nullptr;
    return table != nullptr && CertifiedHomeOwner(*table, founder);
  };
  return judge;
}

}  // namespace tavry::membership
