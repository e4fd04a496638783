// A bucket with keys of its own for tests against the dev node, which admits signed requests
// only with proofs: a rendezvous key made from `seed`, and with `admin` an admin key too.
//
//   CloudBlobPeer peer(link, KeyedTestBucket(7, /*admin=*/true));
#ifndef TAVRY_RECONCILE_BUCKETPEER_KEYED_BUCKET_TEST_UTIL_H_
#define TAVRY_RECONCILE_BUCKETPEER_KEYED_BUCKET_TEST_UTIL_H_

#include <cstdint>

#include "reconcile/bucketpeer/cloud_blob_peer.h"

namespace tavry::reconcile {

inline base::Key32 TestSeedKey(uint8_t seed, uint8_t what) {
  base::Key32 key;
  key.mutable_span()[0] = seed;
  key.mutable_span()[1] = what;
  return key;
}

inline BucketId KeyedTestBucket(uint8_t seed, bool admin) {
  BucketId bucket;
  bucket.key = vsync::DeriveRendezvousKey(TestSeedKey(seed, 'r'));
  if (admin) {
    bucket.admin = vsync::AdminKeyFrom(TestSeedKey(seed, 'a'));
    bucket.admin_pub.assign(bucket.admin->pub.begin(), bucket.admin->pub.end());
  }
  bucket.rendezvous = cp::Rendezvous{vsync::BucketID(bucket.admin_pub, bucket.key->ID())};
  return bucket;
}

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_BUCKETPEER_KEYED_BUCKET_TEST_UTIL_H_
