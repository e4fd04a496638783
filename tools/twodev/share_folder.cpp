/*
 * Plays a whole folder-sharing story against a relay node and stops at the first thing that does
 * not hold. Outcome keeps the open vaults and the ids of the shared scope and note, and its Play
 * method runs the scenes in a fixed order, each building on the state left by the one before.
 * Between scenes, Step drives sync rounds on chosen devices until a condition on their local state
 * comes true. ShareFolder first makes sure the vault folders are new, then runs one Outcome.
 */
#include "twodev/share_folder.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/role.h"
#include "envelopes/envelope_node.h"
#include "identity/person_in_vault.h"
#include "membership/scopes/scope_registry.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/members.h"
#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/files/salvage.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "sharelinks/link_takeup.h"
#include "sharelinks/share_link_minting.h"
#include "sharing/limited_replica.h"
#include "sharing/note_sweep.h"
#include "sharing/scope_removal.h"
#include "twodev/device.h"
#include "twodev/home_manifest.h"
#include "twodev/people.h"
#include "twodev/person.h"
#include "twodev/program_folder.h"

namespace tavry::twodev {
namespace {

constexpr char kPassword[] = "correct horse";
// The limit applies to each wait separately, not to the whole play.
constexpr std::chrono::minutes kPatience{2};

base::Error Missed(const std::string& what) {
  return base::Error::New("twodev: share outcome: " + what);
}

// A failed read counts as not holding the text. The check looks for a substring, so the marker
// lines must not contain one another: "B's line" does not occur in "B's late line", which keeps
// the two edits apart.
bool Reads(reconcile::Coordinator& d, const vsync::NoteID& note, const std::string& text) {
  base::Result<std::string> read = d.notes().NoteTextByID(note);
  return read.ok() && read->find(text) != std::string::npos;
}

// Holds the state of one play. Each vault is opened through Open, which hands ownership to open_,
// so the coordinator pointers passed around here are borrowed and end with this object.
class Outcome {
 public:
  explicit Outcome(const ShareRun& run) : run_(run) {}
  ~Outcome() {
    // The vaults close before the links their rounds dial through.
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) (void)it->vault->Close();
  }

  base::Result<void> Play();

 private:
  std::string In(const std::string& rel) const { return base::JoinPath(run_.dir, rel); }
  base::Result<reconcile::Coordinator*> Open(const std::string& folder, const std::string& who);
  // A new limited copy at `folder` for the person of `who`, taken up through the link.
  base::Result<reconcile::Coordinator*> JoinAsCopy(const envelopes::ShareLink& link,
                                                   const std::string& folder,
                                                   const std::string& who, const std::string& name);
  base::Result<envelopes::ShareLink> FolderLink();
  // Rounds on every device of `devices` in turn until `done`, at most kPatience.
  bool RoundsUntil(const std::vector<reconcile::Coordinator*>& devices,
                   const std::function<bool()>& done) const;
  base::Result<void> Step(const std::vector<reconcile::Coordinator*>& devices,
                          const std::string& what, const std::function<bool()>& done) const {
    if (!RoundsUntil(devices, done)) return Missed(what);
    return base::Ok();
  }
  // Depends on scope_, so it is meaningful only after a JoinAsCopy has succeeded.
  std::string IdOf(reconcile::Coordinator& d) const {
    return identity::PersonInVault::Of(d)->IdentityIn(scope_).id.Hex();
  }
  bool Active(reconcile::Coordinator& d, const std::string& member) const;
  bool Closed(const envelopes::ShareLink& link) const;
  bool SetAside(reconcile::Coordinator& d) const;
  bool HoldsKeyAfterRemoval(reconcile::Coordinator& d) const;

  const ShareRun run_;
  // In order of opening; the destructor closes from the back, so the vault opened first closes
  // last.
  std::vector<OpenVault> open_;
  // Owned by open_ and set early in Play. Growth of the vector moves the unique_ptr but not the
  // coordinator, so the pointer stays valid.
  reconcile::Coordinator* a1_ = nullptr;
  // Set by JoinAsCopy, for B and again for C, to the scope their link redeemed into.
  vsync::ScopeID scope_{};
  // The id of Projects/Plan.md as A1 knows it; the other devices are asked for the note by this
  // id, not by path.
  vsync::NoteID plan_{};
};

// The node is set only after OpenAs has returned. The vault is already in open_ by then, so the
// destructor closes it even if a later scene fails.
base::Result<reconcile::Coordinator*> Outcome::Open(const std::string& folder,
                                                    const std::string& who) {
  TAVRY_ASSIGN_OR_RETURN(OpenVault opened, OpenAs(folder, In("people/" + who)));
  reconcile::Coordinator* vault = opened.vault.get();
  open_.push_back(std::move(opened));
  vault->sync().cloud().SetCloudURL(run_.node);
  return vault;
}

base::Result<envelopes::ShareLink> Outcome::FolderLink() {
  return sharelinks::ShareLinkMinting(*a1_).CreateFolderShareLink("Projects", "", kPassword,
                                                                  base::Role::kWriter, 0);
}

// The steps depend on each other: the link body gives the folder its contents, the folder must be
// prepared before it can be opened, and the take-up works on the opened vault, adopting the link,
// fetching it and then redeeming it.
base::Result<reconcile::Coordinator*> Outcome::JoinAsCopy(const envelopes::ShareLink& link,
                                                          const std::string& folder,
                                                          const std::string& who,
                                                          const std::string& name) {
  TAVRY_ASSIGN_OR_RETURN(vsync::LinkBody body,
                         envelopes::OpenLinkAt(link.fragment, kPassword, run_.node));
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(folder, 0755));
  TAVRY_RETURN_IF_ERROR(sharing::PrepareLimitedReplica(folder, body));
  TAVRY_ASSIGN_OR_RETURN(reconcile::Coordinator * copy, Open(folder, who));
  sharelinks::LinkTakeUp take(*copy);
  TAVRY_RETURN_IF_ERROR(take.AdoptOpenedLink(link.fragment, body));
  TAVRY_RETURN_IF_ERROR(take.FetchLink(body.scope, body.grant.link));
  TAVRY_ASSIGN_OR_RETURN(sharelinks::LinkTakeUp::Redeemed joined,
                         take.RedeemAdopted(name, body.scope, body.grant));
  scope_ = joined.scope;
  return copy;
}

// The condition is tested before the deadline and before any round, so a state already reached
// costs no sync, and one reached during a late pass still counts. The deadline is looked at only
// between passes, so a slow pass can overrun it. With no devices it simply polls.
bool Outcome::RoundsUntil(const std::vector<reconcile::Coordinator*>& devices,
                          const std::function<bool()>& done) const {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    for (reconcile::Coordinator* d : devices) {
      (void)d->sync().rounds().SyncAllFor(reconcile::kReasonSyncNow, false);
    }
  }
  return true;
}

// False covers three cases: the manifest can't be read on this device, it has no entry for the
// member, or the entry is no longer active.
bool Outcome::Active(reconcile::Coordinator& d, const std::string& member) const {
  auto doc = d.records().PeekScopeManifest(scope_);
  if (!doc.ok()) return false;
  const notedoc::MemberMap members = notedoc::Members(**doc);
  auto it = members.find(member);
  return it != members.end() && it->second.Active();
}

// Looks at the invitation in A1's own manifest, where a revoked_at above zero marks it closed.
bool Outcome::Closed(const envelopes::ShareLink& link) const {
  auto doc = a1_->records().PeekScopeManifest(scope_);
  if (!doc.ok()) return false;
  const auto invites = notedoc::Invites(**doc);
  auto it = invites.find(link.id);
  return it != invites.end() && it->second.revoked_at > 0;
}

// Salvaged entries name their note in hex, so plan_ is converted before comparing. The reason must
// match too, as a note may be set aside for other causes.
bool Outcome::SetAside(reconcile::Coordinator& d) const {
  const std::vector<reconcile::Salvaged> all = d.salvage().SalvagedNotes();
  return std::any_of(all.begin(), all.end(), [&](const reconcile::Salvaged& s) {
    return s.note == base::Hex(plan_) && s.why == sharing::kWithdrawn;
  });
}

// Reads the key file through the registry for this device, so the answer reflects what is stored
// and not what a round last reported.
bool Outcome::HoldsKeyAfterRemoval(reconcile::Coordinator& d) const {
  membership::ScopeRegistry* registry = membership::ScopeRegistry::Of(d);
  if (registry == nullptr) return false;
  const membership::HeldKeys held = registry->KeysFile().Load(registry->Device());
  auto it = held.find(scope_);
  return it != held.end() && it->second.keys.contains(1);
}

base::Result<void> Outcome::Play() {
  // One call per person gives the three folders separate roots.
  for (const char* who : {"a", "b", "c"}) {
    base::Result<vident::Root> person = SharePerson({In(std::string("people/") + who)});
    if (!person.ok()) return person.error();
  }
  TAVRY_RETURN_IF_ERROR(MakeDevices({In("a"), In("a2")}));
  for (const char* device : {"a", "a2"}) TAVRY_RETURN_IF_ERROR(ReadyForProgram(In(device)));
  // The folder got its root in the loop above, so this call returns that same root and creates
  // nothing.
  TAVRY_ASSIGN_OR_RETURN(vident::Root a, SharePerson({In("people/a")}));
  TAVRY_RETURN_IF_ERROR(FoundHomeManifest({In("a"), In("a2")}, a, base::NowUnixMillis()));
  TAVRY_ASSIGN_OR_RETURN(a1_, Open(In("a"), "a"));
  // Opened with A's identity folder as well, which makes A1 and A2 two devices of one person.
  TAVRY_ASSIGN_OR_RETURN(reconcile::Coordinator * a2, Open(In("a2"), "a"));
  reconcile::Coordinator& a1 = *a1_;
  TAVRY_RETURN_IF_ERROR(a1.edits().CreateNote("Projects/Plan.md", "# Plan\nA's line\n"));
  // The lambda turns a missing id into an error, so that the macro can assign or return in one
  // step.
  TAVRY_ASSIGN_OR_RETURN(plan_, [&]() -> base::Result<vsync::NoteID> {
    if (auto id = a1.notes().NoteIDForPath("Projects/Plan.md")) return *id;
    return Missed("A1 holds no note at Projects/Plan.md");
  }());

  TAVRY_ASSIGN_OR_RETURN(envelopes::ShareLink link, FolderLink());
  TAVRY_ASSIGN_OR_RETURN(reconcile::Coordinator * b, JoinAsCopy(link, In("b"), "b", "Bea"));
  // No round is driven between joining and this check, so the take-up itself must have brought the
  // note's text.
  if (!Reads(*b, plan_, "A's line")) return Missed("B does not read the folder's note");

  TAVRY_RETURN_IF_ERROR(b->edits().SetNoteBody("Projects/Plan.md", "# Plan\nA's line\nB's line\n"));
  // B comes first in the list, so its edit can leave in the same pass in which A1 then syncs.
  TAVRY_RETURN_IF_ERROR(
      Step({b, a1_}, "B's edit never reached A1", [&] { return Reads(a1, plan_, "B's line"); }));
  // A2 was open before the folder was shared: it learns of the scope from A1's records alone.
  TAVRY_RETURN_IF_ERROR(Step({a1_, a2}, "B's edit never reached A2", [&] {
    return Reads(*a2, plan_, "B's line") && Active(*a2, IdOf(*b));
  }));
  // Only A1 runs rounds here, so closing the invitation must be its own doing.
  TAVRY_RETURN_IF_ERROR(
      Step({a1_}, "A1 never closed the spent invitation", [&] { return Closed(link); }));
  // Closed looked at A1's record; this asks the node.
  if (envelopes::OpenLinkAt(link.fragment, kPassword, run_.node).ok()) {
    return Missed("the spent link still opens");
  }

  // The first link is spent, so C needs a fresh one for the same folder.
  TAVRY_ASSIGN_OR_RETURN(envelopes::ShareLink for_c, FolderLink());
  TAVRY_ASSIGN_OR_RETURN(reconcile::Coordinator * c, JoinAsCopy(for_c, In("c"), "c", "Carl"));
  TAVRY_RETURN_IF_ERROR(Step({c, a1_, b}, "C never joined everywhere", [&] {
    return Reads(*c, plan_, "B's line") && Active(a1, IdOf(*c)) && Active(*b, IdOf(*c));
  }));

  // B goes offline, so that it writes on before it hears of its removal.
  b->sync().cloud().SetCloudURL("");
  // The empty device list starts no new rounds and only waits for one already running on B, which
  // could otherwise overlap the removal.
  TAVRY_RETURN_IF_ERROR(
      Step({}, "B's round never ended", [&] { return !b->sync().rounds().WholeRoundRunning(); }));
  // The removal comes before A1's next line, so that line is one B must never be able to read. The
  // check near the end relies on this order.
  TAVRY_RETURN_IF_ERROR(sharing::RevokeFromScope(a1, IdOf(*b), scope_));
  TAVRY_RETURN_IF_ERROR(
      a1.edits().SetNoteBody("Projects/Plan.md", "# Plan\nA's line\nB's line\nA's next\n"));
  // B is left out of the rounds, so it does not yet know of its removal when it writes below.
  TAVRY_RETURN_IF_ERROR(Step({a1_, a2, c}, "C never read what A1 wrote after the removal", [&] {
    return Reads(*c, plan_, "A's next") && !Active(*c, IdOf(*b)) && Reads(*a2, plan_, "A's next") &&
           !Active(*a2, IdOf(*b));
  }));

  TAVRY_RETURN_IF_ERROR(
      b->edits().SetNoteBody("Projects/Plan.md", "# Plan\nA's line\nB's line\nB's late line\n"));
  b->sync().cloud().SetCloudURL(run_.node);
  // The rounds of all four devices run together, which gives B's late edit a chance to spread
  // while B learns of its removal.
  TAVRY_RETURN_IF_ERROR(Step({b, a1_, a2, c}, "B's device never set the folder's note aside",
                             [&] { return SetAside(*b); }));
  // The counter is raised before each pass: 1 and 2 let a pass run, 3 ends the wait. That makes
  // two more passes for a stray edit to arrive before its absence is checked.
  int rounds = 0;
  (void)RoundsUntil({a1_, a2, c}, [&] { return ++rounds > 2; });
  for (reconcile::Coordinator* d : {a1_, a2, c}) {
    if (Reads(*d, plan_, "B's late line")) return Missed("B's edit after its removal was applied");
  }
  if (Reads(*b, plan_, "A's next")) return Missed("B read what A1 wrote after the removal");
  if (HoldsKeyAfterRemoval(*b)) return Missed("B holds the scope's key after its removal");
  return base::Ok();
}

}  // namespace

// Only the vault folders must be new. Identities already under "people" are kept and used again.
// Leaving this function destroys outcome, which closes the vaults on success and failure alike.
base::Result<void> ShareFolder(const ShareRun& run) {
  TAVRY_RETURN_IF_ERROR(NoVaultIn({base::JoinPath(run.dir, "a"), base::JoinPath(run.dir, "a2"),
                                   base::JoinPath(run.dir, "b"), base::JoinPath(run.dir, "c")}));
  Outcome outcome(run);
  return outcome.Play();
}

}  // namespace tavry::twodev
