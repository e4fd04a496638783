/*
 * Decides which organisation a new vault is founded in and produces the claimer for it. FoundIn
 * checks the person's right and leaves a small JSON note in the vault's hidden folder;
 * FoundingRealm later reads that note and builds the claimer afresh, so the right is tested both
 * times. A claimer comes from the organisation's realm entry if the person's set has one,
 * otherwise from an admin's unexpired grant. PersonRealms wraps this and keeps the claimers alive
 * for callers that take plain pointers.
 */
#include "orgs/founding.h"

#include "atomicfile/atomicfile.h"
#include "base/clock.h"
#include "base/fs.h"
#include "base/json_fields.h"
#include "base/log.h"
#include "hubaccount/members.h"
#include "identity/person_lock.h"
#include "orgs/front_entries.h"
#include "orgs/joining.h"
#include "orgs/own_realm.h"
#include "orgs/person_cache.h"
#include "vsync/realm/member_keys.h"
#include "vsync/realm/vault_claimers.h"

namespace tavry::orgs {
namespace {

namespace jf = base::jsonfields;

std::unique_ptr<vsync::VaultClaimer> AdminClaimerOf(reconcile::PersonContext& person,
                                                    const std::string& dir, std::string_view org) {
  auto set = identity::LoadPersonSetLocked(person, dir);
  if (!set.ok()) return nullptr;
  bool current = false;
  std::optional<vsync::Membership> m = LiveMembership(*set, org, &current);
  // Being listed as admin is not enough: the membership must also be current and carry a grant,
  // which supplies the realm keys and certificates used below.
  if (!m || !current || m->role != "admin" || !m->grant) return nullptr;
  const vsync::RealmGrant& g = *m->grant;
  // The end time is exclusive: a grant whose `claim_until` equals the present millisecond is
  // already refused.
  if (g.claim_cert.empty() || g.claim_until <= base::NowUnixMillis()) return nullptr;
  std::optional<base::Key32> root = RootSecret(dir);
  if (!root) return nullptr;
  // The signing side is derived from this folder's root secret and the membership's list, while
  // the rest is copied from the grant.
  vsync::AdminClaimer admin{vsync::AdminClaimKey(*root, m->list),
                            g.realm_pub,
                            g.realm_gen,
                            g.gen_key,
                            g.gen_cert,
                            g.claim_cert,
                            g.claim_until,
                            {}};
  return std::make_unique<vsync::AdminVaultClaimer>(std::move(admin));
}

}  // namespace

std::optional<vsync::Realm> OrganizationRealmIn(reconcile::PersonContext& person,
                                                const std::string& dir, std::string_view,
                                                std::string_view org) {
  if (dir.empty() || org.empty()) return std::nullopt;
  auto set = identity::LoadPersonSetLocked(person, dir);
  if (!set.ok()) return std::nullopt;
  const vsync::RealmEntry* entry = EntryOfOrg(*set, org);
  if (entry == nullptr) return std::nullopt;
  return entry->Realm();
}

std::unique_ptr<vsync::VaultClaimer> FoundingClaimer(reconcile::PersonContext& person,
                                                     const std::string& dir, std::string_view hub,
                                                     std::string_view org) {
  // The realm entry is tried first, so a person who has both needs no unexpired grant.
  if (auto realm = OrganizationRealmIn(person, dir, hub, org)) {
    return std::make_unique<vsync::RealmVaultClaimer>(*realm);
  }
  // OrganizationRealmIn also answers nothing for empty arguments, so they must be stopped here
  // before the admin path.
  if (dir.empty() || org.empty()) return nullptr;
  return AdminClaimerOf(person, dir, org);
}

base::Result<void> FoundIn(reconcile::PersonContext& person, const std::string& vault_folder,
                           std::string_view hub, std::string_view org) {
  // No organisation means no note, and FoundingRealm then finds no file and answers null.
  if (org.empty()) return base::Ok();
  // The claimer is built only to test the right and is dropped at once; nothing is created on disk
  // for a refused person.
  if (FoundingClaimer(person, PersonDir(person), hub, org) == nullptr) {
    return base::Error::New(
        "this person can found no vaults in that organization: only its owners and admins can");
  }
  const std::string hidden = vault_folder + "/.tavry";
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(hidden, 0755));
  base::JsonWriter w;
  w.BeginObject();
  // These two names are what FoundingRealm reads back, so both places must change together.
  w.Field("hub", hubaccount::TrimHub(hub)).Field("customer", org);
  w.EndObject();
  TAVRY_ASSIGN_OR_RETURN(std::string text, w.Finish());
  return atomicfile::WriteFile(hidden + "/" + std::string(kFoundInFile), text, 0600);
}

std::unique_ptr<vsync::VaultClaimer> FoundingRealm(reconcile::PersonContext& person,
                                                   const std::string& hidden_dir) {
  auto text = base::ReadFile(hidden_dir + "/" + std::string(kFoundInFile));
  if (!text.ok()) return nullptr;
  auto o = jf::Parse(*text);
  if (!o.ok()) return nullptr;
  auto hub = jf::ReadString(*o, "hub");
  auto org = jf::ReadString(*o, "customer");
  if (!hub.ok() || !org.ok()) return nullptr;
  // The right may have ended since the note was written. That case alone is logged; a missing or
  // unreadable note returns null silently.
  if (auto claimer = FoundingClaimer(person, PersonDir(person), *hub, *org)) return claimer;
  base::Log(
      "[identity] the organization this vault was to be founded in is not this person's; "
      "founding it in their own");
  return nullptr;
}

vsync::VaultClaimer* PersonRealms::FoundingRealm(const std::string& hidden_dir) {
  // The returned pointer belongs to `founding_` and dies at the next call, even one that yields
  // null. The `orgs::` prefix is needed because the method hides the free function of the same
  // name.
  founding_ = orgs::FoundingRealm(*person_, hidden_dir);
  return founding_.get();
}

vsync::VaultClaimer* PersonRealms::OwnRealm() {
  std::optional<vsync::Realm> own = OwnRealmIn(*person_, PersonDir(*person_));
  if (!own) return nullptr;
  // Kept apart from `founding_`, so fetching one claimer does not invalidate the other; a further
  // successful call replaces this one.
  own_ = std::make_unique<vsync::RealmVaultClaimer>(*own);
  return own_.get();
}

}  // namespace tavry::orgs
