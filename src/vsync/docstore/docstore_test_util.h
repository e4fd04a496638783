// A vault's document store over a simulated disk, reopened at will, shared by the store tests.
#ifndef TAVRY_VSYNC_DOCSTORE_DOCSTORE_TEST_UTIL_H_
#define TAVRY_VSYNC_DOCSTORE_DOCSTORE_TEST_UTIL_H_

#include <memory>
#include <string>
#include <vector>

#include "vsync/blobstore/blobstore_test_util.h"
#include "vsync/docstore/docstore.h"
#include "vsync/keys/key_test_util.h"

namespace tavry::vsync::testing {

inline const std::string kSalvage = "/v/.tavry/salvage";

// One device's vault. Devices of one vault share the key ring; each signs with its own key.
struct Vault {
  explicit Vault(KeyringPtr shared_ring = OwnerRing().ring, uint8_t device = 0)
      : ring(std::move(shared_ring)), signer(Seq<16>(200 + device), Seq<16>(30), key) {
    keys.Publish(Seq<16>(200 + device), key.pub);
    Open();
  }
  // `verifier`: the keys the reopened store believes, the vault's own when null.
  void Open(const Verifier* verifier = nullptr) {
    store.reset();
    blobs = std::make_unique<FSBlobStore>(kRoot, *disk);
    store = std::make_unique<DocStore>(*blobs, *disk, *ring, &signer,
                                       verifier != nullptr ? verifier : &keys);
    store->SetSalvage([](const NoteID& n) { return kSalvage + "/" + NoteHex(n); });
  }

  std::unique_ptr<SimFs> disk = NewDisk();
  KeyringPtr ring;
  vident::DeviceKey key = *vident::NewDeviceKey();
  DeviceSigner signer;
  DeviceKeys keys;
  std::unique_ptr<FSBlobStore> blobs;
  std::unique_ptr<DocStore> store;
};

// Sets root key `k` to `v` and commits it as one change.
inline void Edit(crdt::Doc& doc, const std::string& k, int64_t v, int64_t time = 1000) {
  doc.Put(crdt::kRootObjId, k, crdt::NewInt(v));
  doc.Commit("edit " + k, time);
}

// The root map as text, "k=v;..." in key order.
inline std::string Dump(const crdt::Doc& doc) {
  std::string out;
  for (const std::string& k : doc.Keys(crdt::kRootObjId)) {
    auto v = doc.Get(crdt::kRootObjId, crdt::MapProp(k));
    out += k + "=" + (v.ok() ? v->value.String() : "?") + ";";
  }
  return out;
}

// An attachment's content read back in reads of `step` bytes, or "<error text>".
inline std::string ReadAll(DocStore& store, const AssetRef& ref, size_t step = 65536) {
  auto opened = store.assets().OpenAsset(ref);
  if (!opened.ok()) return "<" + opened.error().Text() + ">";
  std::string out;
  std::vector<uint8_t> buf(step);
  for (;;) {
    auto n = opened->first.Read(buf.data(), buf.size());
    if (!n.ok()) return "<" + n.error().Text() + ">";
    if (*n == 0) return out;
    out.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
}

}  // namespace tavry::vsync::testing

#endif  // TAVRY_VSYNC_DOCSTORE_DOCSTORE_TEST_UTIL_H_
