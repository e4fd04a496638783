// An organisation's chain for tests, grown one generation at a time from its generation 0 the way
// owners grow it (a fresh seed per generation, each link signed by the generation before), and
// in-process dev nodes that keep it.
//
//   TestChain chain(FoundingOf("acme"), 3);          // generations 0 to 2
//   ChainNode home;
//   chain.KeepAt(home, 2);                            // the node holds generations 0 and 1
//
// Thread safety: plain values; a ChainNode as the dev node's own members.
#ifndef TAVRY_ORGS_REALM_CHAIN_TEST_UTIL_H_
#define TAVRY_ORGS_REALM_CHAIN_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "devnode/node.h"
#include "vsync/realm/node_ref.h"
#include "vsync/realm/realm.h"
#include "vsync/realm/realm_chain.h"
#include "vsync/realm/realm_link.h"

namespace tavry::orgs {

// Generation 0 of an organisation whose seed is made from `name`.
inline vsync::Realm FoundingOf(const std::string& name) {
  return vsync::Realm{base::Key32(base::Sha256Parts({base::Bytes("founding " + name)})), 0, {}, {}};
}

struct TestChain {
  std::vector<vsync::Realm> realms;
  std::vector<vsync::RealmRecord> records;

  // Generations 0 to `generations` - 1, each registering `vaults`.
  explicit TestChain(const vsync::Realm& founding, uint32_t generations = 1,
                     const std::vector<vsync::VaultID>& vaults = {}) {
    realms.push_back(founding);
    Seal(vaults);
    while (realms.size() < generations) Add(vaults);
  }
  // Appends the next generation, registering `vaults`.
  TestChain& Add(const std::vector<vsync::VaultID>& vaults = {}) {
    realms.push_back(*realms.back().NextGeneration());
    Seal(vaults);
    return *this;
  }

  vsync::PubKey realm() const { return realms.front().ID32(); }
  vsync::PubKey list() const { return realms.front().ListID(); }
  vsync::RealmChain Verified() const { return *vsync::VerifyRealmChain(records); }
  vsync::RealmChainPin Pin() const { return vsync::PinOf(Verified()); }
  // The first `count` records (all of them by default).
  std::vector<vsync::RealmRecord> First(size_t count = SIZE_MAX) const {
    return {records.begin(), records.begin() + std::min(count, records.size())};
  }
  std::vector<gob::Bytes> Json(size_t count = SIZE_MAX) const {
    std::vector<gob::Bytes> out;
    for (const vsync::RealmRecord& record : First(count)) {
      std::string json = vsync::EncodeRealmRecord(record);
      out.emplace_back(json.begin(), json.end());
    }
    return out;
  }

 private:
  void Seal(const std::vector<vsync::VaultID>& vaults) {
    const size_t g = realms.size() - 1;
    const vsync::Realm& realm = realms[g];
    std::vector<vsync::Hash32> set = vsync::RealmVaultSetSeeded(vaults, realm.ID32(), realm.seed);
    const vsync::RealmLink* prev = g == 0 ? nullptr : &links_.back();
    vsync::RealmLink link = vsync::LinkFor(realm, prev, set, g == 0 ? 0 : uint32_t(g - 1), false);
    vsync::Signature cont = vsync::Continue(realms[g == 0 ? 0 : g - 1], link);
    auto encoded = link.Encode();
    records.push_back({{encoded.begin(), encoded.end()}, {cont.begin(), cont.end()}, set});
    links_.push_back(link);
  }
  std::vector<vsync::RealmLink> links_;
};

// An in-process dev node over plain TCP on loopback.
struct ChainNode {
  std::unique_ptr<devnode::Node> node = std::move(*devnode::Node::Start(devnode::Options{}));
  vsync::NodeRef ref() const { return {"tcp://" + node->Addresses().front().second, 0}; }
  uint64_t Puts() const { return node->counters().BucketRequests("list-chain-put"); }
  uint64_t Gets() const { return node->counters().BucketRequests("list-chain-get"); }
  // Keeps the first `count` records of `chain` under its list id.
  void Keep(const TestChain& chain, size_t count = SIZE_MAX) {
    for (const gob::Bytes& json : chain.Json(count)) {
      ASSERT_TRUE(node->lists().PutRecord(chain.list(), json).ok());
    }
  }
  size_t Held(const TestChain& chain) const { return node->lists().Chain(chain.list()).size(); }
};

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_REALM_CHAIN_TEST_UTIL_H_
