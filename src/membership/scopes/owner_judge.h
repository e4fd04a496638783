// Who may move a note this device holds to another owning scope. A scope's owner tag on a note
// decides where this device seals the note's new changes, so a tag counts only as narrowing
// does: a home note moves only to a scope founded by a certified owner of the home (whose
// devices hold the vault master key and could have narrowed the note anyway), a note another
// scope owns only to a scope that scope's own founder founded.
//
//   OwnerClaims judge = OwnerJudge(docs, home, [&] { return rights->HomeRules(); });
//   BuildScopeSet(docs, *ring, tree, gens, judge);
//
// Thread safety: the judge reads the store and the rule table it is handed; call it from any
// thread.
#ifndef TAVRY_MEMBERSHIP_SCOPES_OWNER_JUDGE_H_
#define TAVRY_MEMBERSHIP_SCOPES_OWNER_JUDGE_H_

#include <functional>
#include <memory>

#include "membership/rights/rule_table.h"
#include "membership/scopes/scope_set.h"
#include "vsync/docstore/docstore.h"

namespace tavry::membership {

// The home document's rule table; null while the store holds none it can read.
using HomeRulesSource = std::function<std::shared_ptr<const rights::RuleTable>()>;

// A note counts as held when the store knows heads of it. A claimant whose membership document
// does not load, or names no 32-byte founder, never moves a held note; nor does any claim on a
// home note while the home rules are unreadable.
// REQUIRES: `docs` outlives the judge.
OwnerClaims OwnerJudge(vsync::DocStore& docs, const vsync::ScopeID& home,
                       HomeRulesSource home_rules);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_SCOPES_OWNER_JUDGE_H_
