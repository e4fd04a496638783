/*
 * Turns the body of a vault join link into a member's replica on disk. The link and the folder are
 * checked first, the ring is built in memory, and the organisation claim must be admitted before a
 * key file is written. Key files, founder pin, scope keys and admission then follow in that order,
 * and the first error ends the run.
 */
#include "joinlinks/vault_replica.h"

#include "membership/scopes/scope_keys_file.h"
#include "membership/vault/admission.h"
#include "membership/vault/founder_pins.h"
#include "orgs/claim_admission.h"
#include "reconcile/vaultdir/key_files.h"
#include "reconcile/vaultdir/state_seal.h"
#include "sharing/limited_replica.h"
#include "vsync/keys/keyring.h"
#include "vsync/realm/realm_claim.h"

namespace tavry::joinlinks {
namespace {

std::vector<vsync::NodeRef> ClaimNodes(reconcile::PersonContext* person,
                                       const vsync::LinkBody& body) {
  // A null person is replaced by an empty context, so the calls below have an object to work on.
  // An identity folder that cannot be had becomes an empty string, not an error.
  reconcile::PersonContext nobody;
  reconcile::PersonContext& who = person != nullptr ? *person : nobody;
  base::Result<std::string> dir = who.IdentityDir();
  return orgs::ChainNodes(who, dir.ok() ? *dir : std::string(), body);
}

base::Result<void> PinFounder(const std::string& hidden, const vsync::LinkBody& body) {
  // A link that names no founder still succeeds and sets no pin.
  if (body.founder.empty()) return base::Ok();
  reconcile::StateSeal seal(hidden);
  membership::FounderPins pins(hidden, seal, body.vault_id);
  base::Result<bool> pinned = pins.Set(body.founder, body.vault_id);
  if (!pinned.ok()) return pinned.error();
  return base::Ok();
}

}  // namespace

base::Result<void> PrepareVaultReplica(const std::string& folder, const std::string& self_name,
                                       const vsync::LinkBody& body,
                                       reconcile::PersonContext* person) {
  if (!body.vault) return ErrLinkIsScope;
  if (sharing::LinkExpired(body)) return vsync::ErrLinkExpired;
  TAVRY_ASSIGN_OR_RETURN(const std::string hidden, sharing::ClaimReplicaFolder(folder));
  TAVRY_ASSIGN_OR_RETURN(vsync::MadeRing made, vsync::MemberReplica(body.vault_id));
  TAVRY_RETURN_IF_ERROR(
      orgs::AdmitRealmClaim(body.realm_claim, ClaimNodes(person, body), body.vault_id));
  // Being admitted is not enough for the claim to be stored: the ring file keeps it only if it
  // also verifies for this vault id, and otherwise the field stays empty.
  made.file.realm_claim.clear();
  if (vsync::VerifyRealmClaim(body.realm_claim, body.vault_id)) {
    made.file.realm_claim = body.realm_claim;
  }
  // Copied before the move below gives made.device away, as SaveScopeKeys needs the same device
  // afterwards.
  const vsync::DeviceFile device = made.device;
  TAVRY_RETURN_IF_ERROR(reconcile::WriteReplicaFiles(hidden, made.file, std::move(made.device)));
  TAVRY_RETURN_IF_ERROR(PinFounder(hidden, body));

  vsync::ScopeKeys home;
  // gen and the single entry in keys must name the same generation: a link at 3 gives gen 3 and a
  // key at 3, with none for 1 or 2.
  home.gen = body.gen;
  home.keys[body.gen] = body.key;
  home.bucket_admin = body.bucket_admin;
  home.bucket_admin_from = body.bucket_admin_from;
  home.vault = body.vault_id;
  TAVRY_RETURN_IF_ERROR(membership::SaveScopeKeys(hidden, {{body.vault_id, home}}, device));
  return membership::WriteAdmission(hidden,
                                    membership::AdmissionOf(body.grant, body.vault_id, self_name));
}

}  // namespace tavry::joinlinks
