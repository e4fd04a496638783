// A registered vault's buckets at a dev node as the organisation's deletion meets them: each
// bucket with an admin key of its own, and the organisation's keys on it granted at the node and
// certified by that admin key, as a device of the vault leaves them.
//
//   RegisteredBuckets v(org, std::string(32, 'a'), 3);   // the home bucket first
//   v.Grant(v.entry.managers, managers_pair_of);
//   org.Register(v.entry);
//
// Thread safety: a test's own thread.
#ifndef TAVRY_ORGS_REALM_BUCKETS_TEST_UTIL_H_
#define TAVRY_ORGS_REALM_BUCKETS_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "orgs/owned_org_test_util.h"
#include "vsync/keys/key_deletion.h"

namespace tavry::orgs {

inline cloudproto::Rendezvous AtNode(const vsync::Hash32& bucket) {
  cloudproto::Rendezvous r;
  std::copy(bucket.begin(), bucket.end(), r.begin());
  return r;
}

struct RegisteredBuckets {
  devnode::Node& node;
  vsync::RealmVaultEntry entry;
  std::vector<vsync::RendezvousKey> admins;  // one per bucket, in the order of the buckets

  RegisteredBuckets(ManagedOrg& org, std::string id, size_t buckets) : node(*org.node) {
    entry.vault = std::move(id);
    entry.name = "Vault " + entry.vault.substr(0, 4);
    entry.node = org.acme.membership.home;
    entry.updated_at = 10;
    for (size_t i = 0; i < buckets; ++i) {
      base::Key32 seed;
      base::RandomBytes(seed.mutable_span());
      admins.push_back(vsync::DeriveRendezvousKey(seed));
      vsync::Hash32 rendezvous;
      base::RandomBytes(rendezvous);
      entry.buckets.push_back(vsync::BucketID(admins.back().pub, rendezvous));
    }
  }

  const vsync::RendezvousKey& AdminOf(const vsync::Hash32& bucket) const {
    auto at = std::find(entry.buckets.begin(), entry.buckets.end(), bucket);
    return admins.at(static_cast<size_t>(at - entry.buckets.begin()));
  }
  // Grants `pub` on `bucket` at the node, as the vault's device does.
  void GrantAtNode(const vsync::Hash32& bucket, base::ByteSpan pub) {
    ASSERT_TRUE(node.buckets().rights().Grant(AtNode(bucket), {pub.begin(), pub.end()}, {}).ok());
  }
  // Each element of `keys` granted at the node and certified.
  void GrantAll(std::vector<vsync::RealmDestroyKey>& keys) {
    for (vsync::RealmDestroyKey& k : keys) {
      GrantAtNode(k.bucket, k.pub);
      k.granted = true;
      k.cert = vsync::CertifyDestroy(AdminOf(k.bucket), k.pub, k.bucket);
    }
  }
  // The notice `bucket` was deleted with, verified under its admin key; none while it stands.
  std::optional<vsync::DeletionNotice> Deleted(const vsync::Hash32& bucket) {
    std::optional<gob::Bytes> notice = node.buckets().rights().DeletedWith(AtNode(bucket));
    if (!notice) return std::nullopt;
    auto verified = vsync::VerifyDeletion(
        std::string_view(reinterpret_cast<const char*>(notice->data()), notice->size()),
        AdminOf(bucket).pub, bucket);
    EXPECT_TRUE(verified.ok()) << "the notice does not verify";
    if (!verified.ok()) return vsync::DeletionNotice{};
    return *verified;
  }
};

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_REALM_BUCKETS_TEST_UTIL_H_
