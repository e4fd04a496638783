/*
 * Builds one membership document in memory and merges it into the home manifest held by every
 * device's store. All devices are opened first, and the first one's keyring supplies the vault id,
 * the home generation and the master key. The adoptions go in before the bucket binding is
 * planned, because the plan is made from the membership they produce. Stores are written only
 * after both edits succeed.
 */
#include "twodev/home_manifest.h"

#include <memory>

#include "base/crypto.h"
#include "membership/adoption.h"
#include "membership/bucket_binding.h"
#include "membership/edit_manifest.h"
#include "membership/rights/rule_table.h"
#include "twodev/device.h"
#include "vident/identity.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_rendezvous.h"
#include "vsync/realm/realm_claim.h"

namespace tavry::twodev {
namespace {

// What device `folder` adopts itself with into the vault of `ring` as `user`.
base::Result<membership::AdoptInputs> InputsOf(const std::string& folder,
                                               const vsync::Keyring& ring, const vident::User& user,
                                               bool founds, int64_t at) {
  TAVRY_ASSIGN_OR_RETURN(vsync::DeviceFile file, ReadDeviceFile(folder));
  std::optional<vsync::DeviceFile::SigningPair> pair = file.SigningKey();
  if (!pair) return base::Error::New("twodev: " + folder + " holds no signing key");
  // The result keeps a pointer to the caller's user, which therefore has to outlive it;
  // FoundHomeManifest holds both in the same scope, the user declared first.
  return membership::AdoptInputs{.user = &user,
                                 .device = file.device_id,
                                 .device_sign_pub = pair->pub,
                                 .device_box_pub = file.pub,
                                 .vault_hex = base::Hex(ring.vault_id()),
                                 .founderish = founds,
                                 .holds_master = true,
                                 .home_gen = ring.HomeKeys().gen,
                                 .now = at};
}

}  // namespace

base::Result<void> FoundHomeManifest(const std::vector<std::string>& folders,
                                     const vident::Root& person, int64_t at) {
  // With no folders there is nothing to found, and the uses of the first folder below rely on this
  // return.
  if (folders.empty()) return base::Ok();
  std::vector<std::unique_ptr<Device>> opened;
  for (const std::string& folder : folders) {
    TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<Device> d, Device::Open(folder, {}));
    opened.push_back(std::move(d));
  }
  // MakeDevices writes the same keyring into every folder, so the first device's ring can stand
  // for all of them. It is a reference into that device, which `opened` keeps alive to the end.
  const vsync::Keyring& ring = opened[0]->ring();
  // The identity space the program derives the person's user in, as it does at every open.
  const vident::User user =
      vident::DeriveUser(person, vsync::IdentitySpaceOf(ring.RealmClaim(), ring.vault_id()), 0);
  std::vector<membership::AdoptInputs> inputs;
  for (size_t i = 0; i < folders.size(); ++i) {
    // Only the first folder founds: for {a, b}, a is passed true and b false, while both are
    // adopted under the same user and time.
    TAVRY_ASSIGN_OR_RETURN(membership::AdoptInputs in,
                           InputsOf(folders[i], ring, user, /*founds=*/i == 0, at));
    inputs.push_back(std::move(in));
  }
  std::optional<base::Key32> master = ring.Master();
  // The bucket-admin key pair is derived from the master key, so founding cannot go on without
  // one.
  if (!master) return base::Error::New("twodev: " + folders[0] + " holds no vault master key");
  const vsync::AdminKeyPair admin = vsync::AdminKeyFrom(*master);
  const membership::BindInputs bind{
      .me = membership::Admitter{user.id.Hex(), {user.sign_pub, user.sign_priv}},
      .has_master = true,
      .admin_pub = membership::rights::Bytes(admin.pub.begin(), admin.pub.end()),
      .founderish = true,
      .rotation_allowed = false,
      .home_gen = ring.HomeKeys().gen};
  crdt::Doc doc = crdt::Doc::New();
  TAVRY_RETURN_IF_ERROR(
      membership::EditMembership(doc, [&](membership::rights::Membership& m) -> base::Result<bool> {
        for (const membership::AdoptInputs& in : inputs) membership::AdoptMembership(m, in);
        return true;
      }));
  // The founder's first open publishes the bucket-admin key beside its own record, so that
  // members, who hold no master key, find the vault's buckets; it reads the document as founded.
  TAVRY_RETURN_IF_ERROR(
      membership::EditMembership(doc, [&](membership::rights::Membership& m) -> base::Result<bool> {
        const membership::BindPlan plan =
            membership::PlanBucketBinding(m, membership::rights::RuleTableOf(m, {}), bind);
        // An error returned here ends the founding before the document is committed or any store
        // is written.
        if (!plan.recorded)
          return base::Error::New("twodev: the bucket-admin key was not recorded");
        return true;
      }));
  doc.Commit("scope.membership", at);

  for (std::unique_ptr<Device>& d : opened) {
    // The one document is merged into what each store already holds, so earlier content is kept
    // and all devices receive the same changes, not separately made ones. The stores are written
    // in turn: when the second fails, the first already has the document.
    TAVRY_ASSIGN_OR_RETURN(crdt::Doc held, d->store().Load(vsync::kHomeManifestID));
    TAVRY_RETURN_IF_ERROR(held.Merge(doc));
    TAVRY_RETURN_IF_ERROR(d->store().Commit(held, vsync::kHomeManifestID));
  }
  return base::Ok();
}

}  // namespace tavry::twodev
