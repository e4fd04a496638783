// What the node's organisation lists and personal slots cost a device beside a bucket read of
// the same bytes, the node in this process over loopback TCP, in the same run:
// - a bucket "get" of one 1 MiB chunk, one request after another on one link (the baseline);
// - "list-mine" of an inbox of 1,024 items of 1 KiB, each iteration the challenge and the signed
//   request on that one link;
// - a recovery "get" of a 1 MiB slot, each on a connection of its own, as devices ask.
// And what checking a signed list request costs beside one bare Ed25519 verification: an inbox
// request (one signature) and a certified manager's (its signature and its certificate).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "cloudproto/bucket_records.h"
#include "cloudproto/list_purpose.h"
#include "cloudproto/message.h"
#include "cloudproto/services.h"
#include "devnode/list_proofs.h"
#include "devnode/node.h"
#include "vsync/keys/key_rendezvous.h"
#include "vsync/person/personal_state.h"
#include "vsync/person/recovery_keys.h"
#include "vsync/realm/realm.h"
#include "wsconn/dial.h"

namespace {

namespace cp = tavry::cloudproto;
namespace vsync = tavry::vsync;
namespace base = tavry::base;

constexpr size_t kMiB = 1 << 20;
constexpr size_t kItems = 1024;

std::vector<uint8_t> Vec(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }
std::string_view Raw(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

vsync::Realm Organisation() {
  vsync::Realm realm;
  base::Key32 seed;
  seed.mutable_span()[0] = 7;
  realm.seed = seed;
  return realm;
}

// `kind` on the organisation's list signed by `priv` over `nonce`.
cp::BlobReq SignedList(std::string kind, const base::SecretArray<64>& priv,
                       const std::vector<uint8_t>& nonce, std::vector<uint8_t> subject = {}) {
  vsync::RendezvousKey key{vsync::PubKey{}, priv};
  std::copy(priv.begin() + 32, priv.end(), key.pub.begin());
  cp::BlobReq req{.kind = std::move(kind)};
  req.list = Vec(Organisation().ListID());
  req.subject = std::move(subject);
  req.signer = Vec(key.pub);
  req.list_proof =
      Vec(key.Prove(cp::ListPurpose(req.kind, Raw(req.list), Raw(req.subject)), nonce));
  return req;
}

void Require(bool ok) {
  if (!ok) std::abort();
}

std::unique_ptr<base::NetConn> Dial(const std::string& address, cp::Service service) {
  auto conn = tavry::wsconn::DialCloudMode(address, static_cast<char>(service));
  Require(conn.ok());
  return std::move(*conn);
}

cp::BlobResp Ask(base::NetConn& conn, const cp::BlobReq& req) {
  base::Result<cp::BlobResp> resp = cp::Ask<cp::BlobResp>(conn, req);
  Require(resp.ok() && resp->err.empty());
  return *resp;
}

// The node, with a 1 MiB chunk in one bucket, an inbox of kItems items and a 1 MiB slot.
struct Seeded {
  Seeded() {
    auto started = tavry::devnode::Node::Start(tavry::devnode::Options{});
    Require(started.ok());
    node = std::move(*started);
    for (const auto& [transport, at] : node->Addresses()) {
      if (transport == "tcp") address = "tcp://" + at;
    }
    std::vector<uint8_t> bytes(kMiB, 0x5a);
    bucket.fill(0x42);
    key.note.fill(1);
    key.hash.fill(2);
    auto held = node->buckets().Of(bucket);
    Require(held.ok() && (*held)->Put(key, bytes).ok());
    std::unique_ptr<base::NetConn> conn = Dial(address, cp::Service::kBucket);
    for (size_t i = 0; i < kItems; ++i) {
      cp::BlobReq req = SignedList("list-deliver", Organisation().ListKey(),
                                   Ask(*conn, {.kind = "challenge"}).nonce, Vec(inbox.pub));
      req.delivery.assign(1024, uint8_t(i));
      req.delivery[0] = uint8_t(i >> 8);
      Ask(*conn, req);
    }
    slot.address = vsync::RecoveryAddress(slot_key.pub);
    cp::RecoveryReq put{.kind = "put", .address = slot.address, .pub = Vec(slot_key.pub), .at = 1};
    put.blob = bytes;
    put.sig = Vec(vsync::SignSlotPut(slot_key.priv, put.at, put.blob));
    Require(node->recovery().Answer(put).err.empty());
  }

  std::unique_ptr<tavry::devnode::Node> node;
  std::string address;
  cp::Rendezvous bucket{};
  cp::ChunkKey key{};
  base::Ed25519Pair inbox = base::Ed25519Random();
  base::Ed25519Pair slot_key = base::Ed25519Random();
  cp::RecoveryReq slot{.kind = "get"};
};

Seeded& Node() {
  static Seeded* seeded = new Seeded();
  return *seeded;
}

void BM_BucketGet1MiB(benchmark::State& state) {
  Seeded& node = Node();
  std::unique_ptr<base::NetConn> conn = Dial(node.address, cp::Service::kBucket);
  for (auto _ : state) {
    cp::BlobResp resp = Ask(*conn, {.kind = "get", .rendezvous = node.bucket, .key = node.key});
    Require(resp.chunk.size() == kMiB);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kMiB));
}

void BM_ListMine1024Items(benchmark::State& state) {
  Seeded& node = Node();
  std::unique_ptr<base::NetConn> conn = Dial(node.address, cp::Service::kBucket);
  for (auto _ : state) {
    std::vector<uint8_t> nonce = Ask(*conn, {.kind = "challenge"}).nonce;
    cp::BlobResp resp = Ask(*conn, SignedList("list-mine", node.inbox.priv, nonce));
    Require(resp.list_inbox.size() == kItems);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kItems * 1024));
}

void BM_RecoveryGet1MiBSlot(benchmark::State& state) {
  Seeded& node = Node();
  for (auto _ : state) {
    std::unique_ptr<base::NetConn> conn = Dial(node.address, cp::Service::kRecovery);
    base::Result<cp::RecoveryResp> resp = cp::RecoveryAnswer(*conn, node.slot);
    Require(resp.ok() && resp->blob.size() == kMiB);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kMiB));
}

BENCHMARK(BM_BucketGet1MiB)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ListMine1024Items)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RecoveryGet1MiBSlot)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The checks in memory, on one fixed request each.
struct Checked {
  std::vector<uint8_t> nonce = std::vector<uint8_t>(32, 9);
  base::Ed25519Pair member = base::Ed25519Random();
  vsync::PubKey root = Organisation().ListID();
  cp::BlobReq inbox = SignedList("list-mine", member.priv, nonce);
  cp::BlobReq manager = [this] {
    cp::BlobReq req = SignedList("list-deliver", member.priv, nonce, std::vector<uint8_t>(32, 3));
    req.manager_until = 4102444800000;
    req.manager_cert = Vec(Organisation().ManagerCert(member.pub, req.manager_until));
    return req;
  }();
};

void BM_BareEd25519Verify(benchmark::State& state) {
  Checked c;
  const std::vector<uint8_t> message(160, 1);
  const auto sig = base::Ed25519Sign(c.member.priv.span(), message);
  for (auto _ : state) Require(base::Ed25519Verify(c.member.pub, message, sig));
  state.SetItemsProcessed(state.iterations());
}

void CheckList(benchmark::State& state, const cp::BlobReq Checked::*req) {
  Checked c;
  // A list with no chain here answers its own id as its root.
  const std::unique_ptr<tavry::devnode::OrgLists> lists =
      tavry::devnode::OrgLists::Open("").value();
  for (auto _ : state) {
    Require(tavry::devnode::AdmitListRequest(c.*req, c.nonce, *lists, c.root, 1).ok());
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_InboxRequestCheck(benchmark::State& state) { CheckList(state, &Checked::inbox); }
void BM_CertifiedManagerRequestCheck(benchmark::State& state) {
  CheckList(state, &Checked::manager);
}

BENCHMARK(BM_BareEd25519Verify)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InboxRequestCheck)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CertifiedManagerRequestCheck)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
