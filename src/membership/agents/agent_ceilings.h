// The agent ceilings of an open vault: the limit on what AI agents may do at a folder, a note or
// an editor handle, whatever their grant gives them, read from the home membership document; the
// ceiling set on one folder, and setting or clearing it; and whether the ceiling refuses an
// agent's change that arrived from another device.
//
//   AgentCeilings::AttachTo(vault);                         // after HomeRights::AttachTo
//   AgentCeilings::Of(vault)->AgentCeilingAt("Projects");   // "reader", "" keeps agents out
//   AgentCeilings::Of(vault)->SetAgentCeiling("Projects", "none");
//
// A ceiling is a role name (agent_ceiling.h): "owner" where none applies. A home document that
// cannot be read keeps agents out, and leaves arriving agent changes undecided; "owner" holds
// without a ceiling only while the vault has no membership document yet.
//
// The common case costs one cached read of the home document: a document that holds no ceiling
// rule at all is remembered as such while the store hands out that same copy.
//
// Thread safety: every method may be called from any thread while the vault is open.
#ifndef TAVRY_MEMBERSHIP_AGENTS_AGENT_CEILINGS_H_
#define TAVRY_MEMBERSHIP_AGENTS_AGENT_CEILINGS_H_

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "absl/functional/function_ref.h"
#include "base/mutex.h"
#include "base/result.h"
#include "crdt/doc.h"
#include "membership/rights/chain.h"
#include "membership/vault/home_rights.h"
#include "reconcile/authority/ceiling_refusal.h"
#include "reconcile/coordinator/vault_part.h"
#include "vsync/changes/envelope.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::membership {

inline constexpr std::string_view kNotACeiling =
    "a ceiling for agents is none, reader, commenter, or none set";

class AgentCeilings final : public reconcile::VaultPart {
 public:
  // The home document as the store's cache of reserved documents hands it out.
  using HomePeek = std::function<base::Result<std::shared_ptr<const crdt::Doc>>()>;
  // REQUIRES: `vault` and `home` outlive the value. `identity` signs what SetAgentCeiling
  // writes; null: nothing can be set. `peek` empty: the vault's own.
  AgentCeilings(reconcile::Coordinator& vault, HomeRights& home,
                std::shared_ptr<const VaultIdentity> identity, HomePeek peek = {});
  // Attaches the vault's ceilings, set by the home rights' identity; only inside
  // OpenOptions::attach, after the home rights. REQUIRES: HomeRights::Of(vault) is set.
  static AgentCeilings& AttachTo(reconcile::Coordinator& vault);
  // The attached ceilings; null when none are.
  static AgentCeilings* Of(reconcile::Coordinator& vault);

  // Along the chain of the live folder at `path` (its nearest live ancestor for a path without
  // one); "" is the vault's top, where no ceiling applies.
  std::string AgentCeilingAt(std::string_view path);
  // Along the chain of the folder with that id; the all-zero id stands for the vault's top.
  std::string AgentCeilingOfFolder(const std::array<uint8_t, 16>& folder);
  // Along the chain of the folder holding the note; none for a note without a path.
  std::string AgentCeilingOfNote(const vsync::NoteID& note);
  // As for the handle's note; "owner" for a handle the engine does not know.
  std::string AgentCeilingOfHandle(std::string_view handle);
  // The ceiling set on that folder itself and counting there: "none" when it keeps agents out,
  // else its role; "" when none is set, no live folder has that path, or the home document
  // cannot be read.
  std::string AgentCeilingSetAt(std::string_view path);
  // Sets the folder's ceiling ("none", "reader" or "commenter"), signed by this person, or clears
  // it (""), each retirement signed. Refusals: kNoSigningKey, kNoSuchFolder, the store's error,
  // kMayNotManageFolder (also where this person's ceiling would not count), kNotACeiling.
  base::Result<void> SetAgentCeiling(std::string_view path, std::string_view ceiling);

  // Whether the ceiling along the note's folders refuses the author's change (ceiling_refusal.h).
  reconcile::CeilingAnswer CeilingRefuses(reconcile::CommentsOnlyCheck comments_only,
                                          const vsync::NoteID& note,
                                          const vsync::Attribution& author);

  // The ceiling along the chain `chain` gives, asked for only when the vault holds a ceiling
  // rule; nothing when the home document cannot be read.
  std::optional<std::string> CeilingAlong(absl::FunctionRef<rights::Chain()> chain);

 private:
  // The ceiling along the chain; "" with `unreadable` set when the home document cannot be read.
  std::string Along(absl::FunctionRef<rights::Chain()> chain, bool& unreadable);
  // The chain of the folder holding the note; empty for a note without a path.
  rights::Chain NoteChain(const vsync::NoteID& note);
  // Whether `doc` holds no "agentRules" record at all, remembered for that very copy.
  bool WithoutRules(const std::shared_ptr<const crdt::Doc>& doc);

  reconcile::Coordinator& vault_;
  HomeRights& home_;
  const std::shared_ptr<const VaultIdentity> identity_;
  const HomePeek peek_;
  base::Mutex mu_;
  // The last copy of the home document found to hold no ceiling rule, kept so its address is
  // never another copy's; `bare_` is its address, read without the lock.
  std::shared_ptr<const crdt::Doc> bare_doc_ ABSL_GUARDED_BY(mu_);
  std::atomic<const crdt::Doc*> bare_{nullptr};
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_AGENTS_AGENT_CEILINGS_H_
