// Founding a new vault inside one of the person's organisations: the choice is recorded in the
// vault's hidden folder ("found-in.json") right after the folder is made, and read back once when
// the vault's keys are first minted, which also deletes it. The organisation's claimer is its own
// key material when the person owns it, or the person's certified claim key when they are one of
// its admins with a claim certificate still running.
//
//   TAVRY_RETURN_IF_ERROR(FoundIn(person, folder, hub, org));   // before the vault first opens
//   PersonRealms realms(person);                                 // OpenOptions::realms
//
// Thread safety: any thread; a PersonRealms serves one vault opening at a time.
#ifndef TAVRY_ORGS_FOUNDING_H_
#define TAVRY_ORGS_FOUNDING_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "reconcile/coordinator/person_context.h"
#include "reconcile/vaultdir/key_files.h"
#include "vsync/keys/key_scopes.h"
#include "vsync/realm/realm.h"

namespace tavry::orgs {

inline constexpr std::string_view kFoundInFile = "found-in.json";

// Records the choice of `org` at `hub` (trimmed) for the vault at `vault_folder`, mode 0600. Does
// nothing for an empty `org`; refuses, writing nothing, when this person can claim no vaults for
// that organisation.
base::Result<void> FoundIn(reconcile::PersonContext& person, const std::string& vault_folder,
                           std::string_view hub, std::string_view org);

// The organisation's key material when the person set of `dir` holds an entry of `org`; the hub
// plays no part.
std::optional<vsync::Realm> OrganizationRealmIn(reconcile::PersonContext& person,
                                                const std::string& dir, std::string_view hub,
                                                std::string_view org);
// The claimer this person can use for `org`: the owned organisation, else the admin's claim key
// of a current "admin" membership whose claim certificate runs past now; null when neither.
std::unique_ptr<vsync::VaultClaimer> FoundingClaimer(reconcile::PersonContext& person,
                                                     const std::string& dir, std::string_view hub,
                                                     std::string_view org);
// The claimer of the organisation recorded in `hidden_dir`; null when none is recorded or it
// cannot be read (silently), or this person holds no claimer for it any more (logged).
std::unique_ptr<vsync::VaultClaimer> FoundingRealm(reconcile::PersonContext& person,
                                                   const std::string& hidden_dir);

// The person's organisations as the claimers of the vaults they mint.
class PersonRealms final : public reconcile::RealmSource {
 public:
  explicit PersonRealms(std::shared_ptr<reconcile::PersonContext> person)
      : person_(std::move(person)) {}
  vsync::VaultClaimer* FoundingRealm(const std::string& hidden_dir) override;
  vsync::VaultClaimer* OwnRealm() override;

 private:
  std::shared_ptr<reconcile::PersonContext> person_;
  std::unique_ptr<vsync::VaultClaimer> founding_;
  std::unique_ptr<vsync::VaultClaimer> own_;
};

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_FOUNDING_H_
