/*
 * Answers which ceiling applies to AI agents at a path, folder, note or handle, and writes or
 * retires a folder's own ceiling in the home membership document. The ceiling lookups differ in
 * how they build a folder chain and meet in Along, which peeks at the cached document first and
 * asks for the chain only once a ceiling is known to exist. AgentCeilingSetAt skips Along, because
 * it wants the rule on one folder and not the result along the chain. CeilingRefuses keeps an
 * unreadable document apart from a ceiling of "", so that an arriving change is left undecided
 * instead of refused.
 */
#include "membership/agents/agent_ceilings.h"

#include "base/clock.h"
#include "base/crypto.h"
#include "membership/rights/agent_ceiling.h"
#include "membership/rights/bindings.h"
#include "membership/rights/roles.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/rule_stamps.h"
#include "membership/vault/vault_authority.h"
#include "notedoc/containers.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"

namespace tavry::membership {
namespace {

const std::string kNoCeiling(rights::kOwner);

base::Error Refusal(std::string_view text) { return base::Error::New(std::string(text)); }

// The ceiling text as a rule: nothing for a text that is none of the three.
std::optional<rights::FolderRule> CeilingRule(std::string_view ceiling) {
  // For "none" the rule goes back with allow and role as FolderRule starts them; the two role
  // ceilings set both.
  rights::FolderRule r;
  r.member = std::string(rights::kAgentsMember);
  if (ceiling == "none") return r;
  if (ceiling != rights::kReader && ceiling != rights::kCommenter) return std::nullopt;
  r.allow = true;
  r.role = std::string(ceiling);
  return r;
}

// "A/B/n.md" gives "A/B", and "n.md" gives "", the vault's top. The result points into `path`, so
// it must not outlive it.
std::string_view FolderOfPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

}  // namespace

AgentCeilings::AgentCeilings(reconcile::Coordinator& vault, HomeRights& home,
                             std::shared_ptr<const VaultIdentity> identity, HomePeek peek)
    : vault_(vault), home_(home), identity_(std::move(identity)), peek_(std::move(peek)) {}

AgentCeilings& AgentCeilings::AttachTo(reconcile::Coordinator& vault) {
  HomeRights& home = *HomeRights::Of(vault);
  // The vault owns the part from here on, and the callback below holds it by reference. Without a
  // VaultAuthority the queries still work, but no callback is installed.
  AgentCeilings& ceilings =
      vault.Attach(std::make_unique<AgentCeilings>(vault, home, home.Identity()));
  // The store asks nothing once the vault's tasks stopped, before its parts go.
  if (VaultAuthority* authority = VaultAuthority::Of(vault)) {
    authority->SetCeilings([&ceilings](reconcile::CommentsOnlyCheck comments_only,
                                       const vsync::NoteID& note,
                                       const vsync::Attribution& author) {
      return ceilings.CeilingRefuses(comments_only, note, author);
    });
  }
  return ceilings;
}

AgentCeilings* AgentCeilings::Of(reconcile::Coordinator& vault) {
  return vault.Find<AgentCeilings>();
}

// A copy already found bare is recognised by its address alone, without the lock. A copy that
// holds rules is not remembered and is looked through again at the next call.
bool AgentCeilings::WithoutRules(const std::shared_ptr<const crdt::Doc>& doc) {
  if (doc.get() == bare_.load(std::memory_order_acquire)) return true;
  // The map may exist in several copies under the one key, and a single entry in one of them is
  // enough to answer false.
  for (crdt::ObjId copy : notedoc::MapObjs(*doc, crdt::kRootObjId, rights::kAgentRulesMap)) {
    if (!doc->Keys(copy).empty()) return false;
  }
  base::MutexLock lock(mu_);
  // The address moves on before the copy it named may go, so it never names a newer copy.
  bare_.store(doc.get(), std::memory_order_release);
  bare_doc_ = doc;
  return true;
}

// Tests run from cheap to costly: the peeked document, then the rule table, then the chain. Either
// read failing gives "" with the flag set, so callers that drop the flag still keep agents out.
std::string AgentCeilings::Along(absl::FunctionRef<rights::Chain()> chain, bool& unreadable) {
  auto peeked = peek_ ? peek_() : vault_.records().PeekManifest();
  unreadable = !peeked.ok();
  if (unreadable) return "";
  if (WithoutRules(*peeked)) return kNoCeiling;
  auto reading = home_.HomeReading();
  unreadable = !reading.ok();
  if (unreadable) return "";
  const rights::RuleTable& table = *reading->table;
  // The document can hold entries while the table built from it lists no ceiling; the chain is
  // then not needed either.
  if (table.agent_ceilings.empty()) return kNoCeiling;
  return rights::AgentCeilingAlong(table, chain().steps);
}

// Turns the flag into an empty optional, since "" alone could also be a ceiling of "none" that was
// read properly.
std::optional<std::string> AgentCeilings::CeilingAlong(absl::FunctionRef<rights::Chain()> chain) {
  bool unreadable = false;
  std::string ceiling = Along(chain, unreadable);
  if (unreadable) return std::nullopt;
  return ceiling;
}

std::string AgentCeilings::AgentCeilingAt(std::string_view path) {
  bool unreadable = false;
  return Along([&] { return rights::ChainAt(vault_.folders().FolderSnapshot(), {}, path); },
               unreadable);
}

// The all-zero id is sent to the empty path, so FolderChain is not asked for a folder whose hex id
// is 32 zeros.
std::string AgentCeilings::AgentCeilingOfFolder(const std::array<uint8_t, 16>& folder) {
  if (folder == std::array<uint8_t, 16>{}) return AgentCeilingAt("");
  bool unreadable = false;
  return Along(
      [&] { return rights::FolderChain(vault_.folders().FolderSnapshot(), {}, base::Hex(folder)); },
      unreadable);
}

// The path is looked up at each call, so a note that moved is judged by the folder holding it now.
rights::Chain AgentCeilings::NoteChain(const vsync::NoteID& note) {
  const std::optional<std::string> path = vault_.notes().NotePath(note);
  if (!path) return {};
  return rights::ChainAt(vault_.folders().FolderSnapshot(), {}, FolderOfPath(*path));
}

std::string AgentCeilings::AgentCeilingOfNote(const vsync::NoteID& note) {
  bool unreadable = false;
  return Along([&] { return NoteChain(note); }, unreadable);
}

// An unknown handle is answered before the home document is read, so it gets "owner" even while
// that document is unreadable.
std::string AgentCeilings::AgentCeilingOfHandle(std::string_view handle) {
  const std::optional<vsync::NoteID> note = vault_.live().NoteForHandle(std::string(handle));
  if (!note) return kNoCeiling;
  return AgentCeilingOfNote(*note);
}

// The path must name a live folder itself: AgentCeilingAt falls back to the nearest ancestor,
// while this returns "".
std::string AgentCeilings::AgentCeilingSetAt(std::string_view path) {
  const std::string folder = vault_.folders().FolderIDAt(path);
  if (folder.empty()) return "";
  auto reading = home_.HomeReading();
  if (!reading.ok()) return "";
  const rights::Chain chain = rights::ChainAt(vault_.folders().FolderSnapshot(), {}, path);
  const rights::FolderRule* set = rights::CeilingSetAtEnd(*reading->table, chain.steps);
  if (set == nullptr) return "";
  // CeilingOf gives "" for a rule that keeps agents out, but here "" already means that nothing is
  // set, so that case is renamed "none".
  const std::string ceiling = rights::CeilingOf(*set);
  return ceiling.empty() ? "none" : ceiling;
}

base::Result<void> AgentCeilings::SetAgentCeiling(std::string_view path, std::string_view ceiling) {
  const std::shared_ptr<const VaultIdentity>& identity = identity_;
  if (identity == nullptr) return Refusal(kNoSigningKey);
  const std::string folder = vault_.folders().FolderIDAt(path);
  if (folder.empty()) return Refusal(kNoSuchFolder);
  TAVRY_ASSIGN_OR_RETURN(HomeRights::Reading reading, home_.HomeReading());
  const rights::RuleTable& table = *reading.table;
  // Rights are checked before the ceiling's text, so someone who may not manage the folder gets
  // that refusal even for a text such as "writer".
  TAVRY_RETURN_IF_ERROR(VaultPermissions(vault_, home_, identity).MaySetRulesOn(table, path));
  std::optional<rights::FolderRule> rule;
  if (!ceiling.empty()) {
    rule = CeilingRule(ceiling);
    if (!rule) return Refusal(kNotACeiling);
  }
  // A ceiling or a retirement the walk would pass over is refused rather than written to no
  // effect.
  const std::string self = identity->user.id.Hex();
  const rights::FolderRights here = rights::RightsAlong(
      table, rights::ChainAt(vault_.folders().FolderSnapshot(), {}, path).steps);
  if (!rights::CountsForCeilings(table, here, self)) return Refusal(kMayNotManageFolder);

  const std::string scope = base::Hex(vault_.VaultId());
  const int64_t now = base::NowUnixMillis();
  // A retirement counts only when the person who signed it counts at this folder. If the ceiling
  // stamped 100 was retired by someone who does not, 100 goes into the set and is handed to
  // RetireRulesOf along with the rest.
  std::set<int64_t> in_force;  // ceilings whose recorded retirement does not count here
  if (auto at = table.agent_ceilings.find(folder); at != table.agent_ceilings.end()) {
    for (const rights::TableRule& r : at->second) {
      if (r.retired_by.empty() || !rights::CountsForCeilings(table, here, r.retired_by)) {
        in_force.insert(r.rule.at);
      }
    }
  }
  const std::string agents(rights::kAgentsMember);
  // The returned bool says whether the manifest changed; clearing a folder with nothing left to
  // retire leaves the document as it was.
  TAVRY_RETURN_IF_ERROR(home_.EditManifest([&](rights::Membership& m) -> base::Result<bool> {
    std::vector<rights::FolderRule>& list = m.agent_rules[folder];
    if (!rule) {
      const Retirer who{scope, self, identity->user.sign_priv.span()};
      return RetireRulesOf(list, agents, rights::kAgentRulesMap, who, now, in_force);
    }
    rights::FolderRule r = *rule;
    r.folder = folder;
    r.set_by = self;
    // The stamp is taken from both the clock and the newest rule already listed, so a rule dated
    // ahead of this clock does not outrank the new one. It is set before signing, because the
    // signature is made from the finished rule.
    r.at = StampAfter(now, LatestRuleAt(list, agents));
    r.sig = rights::SignBinding(identity->user.sign_priv.span(),
                                rights::FolderRuleBinding(rights::kAgentCeilingLabel, scope, r));
    // Earlier ceilings stay in the list; the new one takes over by its later stamp.
    list.push_back(std::move(r));
    return true;
  }));
  return base::Ok();
}

reconcile::CeilingAnswer AgentCeilings::CeilingRefuses(reconcile::CommentsOnlyCheck comments_only,
                                                       const vsync::NoteID& note,
                                                       const vsync::Attribution& author) {
  // A change without a client name is a person's own and passes before anything is read.
  if (author.prov.client.empty()) return {};
  return reconcile::RefusalUnder(CeilingAlong([&] { return NoteChain(note); }), comments_only);
}

}  // namespace tavry::membership
