/*
 * Builds two vault folders for two different people. A's folder is made, readied and founded
 * first, then opened just long enough to create a join link, and the body fetched through that
 * link is what B's folder is prepared from. OpenAs is the shared way to open a vault as a given
 * person: it hands the coordinator a callback that attaches the parts before the vault is settled.
 */
#include "twodev/people.h"

#include <memory>

#include "base/clock.h"
#include "base/fs.h"
#include "base/path.h"
#include "envelopes/envelope_node.h"
#include "envelopes/link_envelopes.h"
#include "identity/person_in_vault.h"
#include "joinlinks/vault_join_links.h"
#include "joinlinks/vault_replica.h"
#include "keygen/home_keys.h"
#include "membership/scopes/scope_registry.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_authority.h"
#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/plain_files_choice.h"
#include "reconcile/vaultdir/state_seal.h"
#include "sharing/scope_folders.h"
#include "sharing/shared_scopes.h"
#include "sharing/sharing_steps.h"
#include "syncround/vault_round.h"
#include "twodev/device.h"
#include "twodev/home_manifest.h"
#include "twodev/person.h"
#include "twodev/program_folder.h"
#include "vaultlinks/vault_links.h"

namespace tavry::twodev {
namespace {

// The link is opened by the tool alone, straight after it is made.
constexpr char kPassword[] = "";

// What the program attaches for the round, the rights, the keys and the links of a vault, in its
// order: a link's body names the bucket-admin key the round reads from the home document.
void AttachForLinks(reconcile::Coordinator& vault, reconcile::VaultSeams& seams,
                    nodelinks::NodeLinks& links) {
  syncround::VaultRound::AttachTo(vault, vaultlinks::VaultLinks::AttachTo(vault, links), seams);
  identity::PersonInVault& person = identity::PersonInVault::AttachTo(vault, seams);
  // Self is moved into HomeRights below, so the identity is copied out of it first for the scope
  // registry.
  membership::HomeSelf self = person.Self();
  std::shared_ptr<const membership::VaultIdentity> identity = self.identity;
  membership::HomeRights& rights = membership::HomeRights::AttachTo(vault, seams, std::move(self));
  // Every change the other person's devices signed is judged by their standing, as the program
  // judges it.
  membership::VaultAuthority::AttachTo(vault, seams, rights);
  keygen::HomeKeys::AttachTo(vault, seams);
  sharing::SharedScopes::AttachTo(vault, seams);
  // The callback outlives this function. It captures the object that person refers to, not a
  // local, so it stays usable as long as that attached object lives.
  membership::ScopeRegistry::AttachTo(
      vault, seams,
      {.identity = std::move(identity),
       .steps = std::make_shared<sharing::SharingSteps>(vault),
       .user_in = [&person](const vsync::ScopeID& scope) { return person.IdentityIn(scope); }});
  sharing::ScopeFolders::AttachTo(vault, seams);
  envelopes::LinkEnvelopes::AttachTo(vault, seams, {});
}

// A's vault, opened as A, makes the link for B at the node; the body B's copy is made from.
base::Result<vsync::LinkBody> InviteB(const std::string& folder, const People& people) {
  // CheckIdentities has to pass before this runs, as identities[0] is read without a check of its
  // own.
  TAVRY_ASSIGN_OR_RETURN(OpenVault opened, OpenAs(folder, people.identities[0]));
  reconcile::Coordinator* vault = opened.vault.get();
  vault->sync().cloud().SetCloudURL(people.node);
  // The result is held rather than returned on error, so that the vault is closed whether or not
  // the link was made. If both fail, the error of Close is the one reported.
  base::Result<envelopes::ShareLink> link =
      joinlinks::VaultJoinLinks(*vault).CreateVaultJoinLink(people.name, kPassword, people.role, 0);
  TAVRY_RETURN_IF_ERROR(vault->Close());
  if (!link.ok()) return base::Error::Wrap("twodev: the link for B: ", link.error());
  // The vault is closed by now; the body comes from the node through the link's fragment, the way
  // a recipient would get it.
  return envelopes::OpenLinkAt(link->fragment, kPassword, people.node);
}

base::Result<void> CheckIdentities(const People& people) {
  // The folders are compared as text. "cfg" and "./cfg" pass here, but both then yield the same
  // root, and the comparison of owner and member in MakePeopleForProgram stops them.
  if (people.identities.size() != 2 || people.identities[0] == people.identities[1]) {
    return base::Error::New("twodev: A and B need settings folders of their own");
  }
  return base::Ok();
}

}  // namespace

base::Result<OpenVault> OpenAs(const std::string& folder, const std::string& identity_dir) {
  // Members are destroyed in reverse order of declaration, so the vault goes before the links it
  // uses.
  OpenVault opened{.links = std::make_unique<nodelinks::NodeLinks>(), .vault = nullptr};
  reconcile::OpenOptions options;
  options.person = std::make_shared<reconcile::PersonContext>(identity_dir);
  // The callback holds the bare pointer to the NodeLinks object. Moving OpenVault moves only the
  // unique_ptr, so the object stays at its address and the pointer remains valid after the return.
  options.attach = [links = opened.links.get()](reconcile::Coordinator& vault,
                                                reconcile::VaultSeams& seams) {
    AttachForLinks(vault, seams, *links);
  };
  TAVRY_ASSIGN_OR_RETURN(opened.vault, reconcile::Coordinator::Open(folder, std::move(options)));
  base::Result<void> settled = opened.vault->Settle();
  // A vault that fails to settle is closed here, since the caller gets no handle to close it with.
  // The settle error is kept and that of Close dropped.
  if (!settled.ok()) {
    (void)opened.vault->Close();
    return settled.error();
  }
  if (auto* rights = membership::HomeRights::Of(*opened.vault)) rights->AdoptMembershipNow();
  return opened;
}

base::Result<void> MakePeopleForProgram(const People& people) {
  const std::string a = base::JoinPath(people.dir, "a");
  const std::string b = base::JoinPath(people.dir, "b");
  // Both checks come before anything is written, while SharePerson may already create identity
  // folders and files.
  TAVRY_RETURN_IF_ERROR(NoVaultIn({a, b}));
  TAVRY_RETURN_IF_ERROR(CheckIdentities(people));
  // One call per person, each with a single folder. A single call with both folders would merge
  // their roots and make A and B the same person.
  TAVRY_ASSIGN_OR_RETURN(vident::Root owner, SharePerson({people.identities[0]}));
  TAVRY_ASSIGN_OR_RETURN(vident::Root member, SharePerson({people.identities[1]}));
  if (member == owner) return base::Error::New("twodev: A and B are one person");

  // The order matters: the folder must exist before it is readied, and the home manifest has to
  // name the owner before InviteB opens the vault as that owner.
  TAVRY_RETURN_IF_ERROR(MakeDevices({a}));
  TAVRY_RETURN_IF_ERROR(ReadyForProgram(a));
  TAVRY_RETURN_IF_ERROR(FoundHomeManifest({a}, owner, base::NowUnixMillis()));
  TAVRY_ASSIGN_OR_RETURN(vsync::LinkBody body, InviteB(a, people));

  // B's folder is created only once the link body is in hand, so a refused role or an unreachable
  // node leaves no "b" behind.
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(b, 0755));
  TAVRY_RETURN_IF_ERROR(joinlinks::PrepareVaultReplica(b, people.name, body));
  // ReadyForProgram is not run on B's folder: it gets its contents from PrepareVaultReplica, and
  // only the plain-files choice is added.
  reconcile::StateSeal seal(base::JoinPath(b, ".tavry"));
  return reconcile::PersistPlainFiles(b, &seal, true);
}

}  // namespace tavry::twodev
