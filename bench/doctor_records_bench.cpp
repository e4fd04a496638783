// The doctor's membership and vault-record repairs, each beside its baseline in the same run: the
// look at 512 vault-settings records only the dev node holds (beside fetching the same records
// alone, over the same loopback link), and the membership repair of 100 revocations whose
// signatures broke (beside the same 100 edits of the membership document alone).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/log.h"
#include "bench_dir.h"
#include "devnode/node.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/membership_repair.h"
#include "membership/vault/vault_identity.h"
#include "notedoc/containers.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/safeguards.h"
#include "notedoc/manifest/values.h"
#include "owner_vault.h"
#include "reconcile/bucketpeer/bucket_arms.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/vaultdir/folder_version.h"
#include "reconcile/vaultdir/key_files.h"
#include "twodev/device.h"
#include "vident/roots.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "vsync/ids/note_ids.h"

namespace {

namespace reconcile = tavry::reconcile;
namespace membership = tavry::membership;
namespace notedoc = tavry::notedoc;
namespace vsync = tavry::vsync;

constexpr int kRecords = 512;
// Each count below this becomes one byte of a device id, so a value above 256 would repeat ids.
constexpr int kStatements = 100;

// The dev node, and two devices of one vault: B's 512 changes of the vault settings are at the
// node, and A has never taken them in.
struct RecordsAtNode {
  BenchDir a_dir, b_dir;
  std::unique_ptr<tavry::devnode::Node> node;
  std::string address;
  std::unique_ptr<reconcile::Coordinator> a, b;
  std::unique_ptr<reconcile::CloudBlobPeer> home;
  vsync::BucketManifest manifest;
  // Settings records the node lists and A's own store lacks. The baseline asks for exactly these
  // keys.
  std::vector<vsync::ChunkKey> candidates;

  RecordsAtNode() {
    tavry::base::SetLogSink([](std::string_view) {});
    auto started = tavry::devnode::Node::Start(tavry::devnode::Options{});
    if (!started.ok() || !tavry::twodev::MakeTwoDevices(a_dir.path(), b_dir.path()).ok()) {
      std::abort();
    }
    node = std::move(*started);
    // The node may listen on several transports, and the dials below use the tcp one. If no tcp
    // entry is listed, the address stays empty.
    for (const auto& [transport, at] : node->Addresses()) {
      if (transport == "tcp") address = "tcp://" + at;
    }
    a = tavry::bench::OpenSettledAt(a_dir.path());
    b = tavry::bench::OpenSettledAt(b_dir.path());
    // A has taken in nothing from B, so B's signing key is handed to it directly here.
    const vsync::DeviceID id = b->DeviceId();
    reconcile::Inside(*a).device_keys().Publish(
        id, *reconcile::Inside(*b).device_keys().SigningKey(id));
    // The same setting is written each time with a new value, "0" up to "511", so no write repeats
    // the one before it.
    for (int i = 0; i < kRecords; ++i) {
      if (!b->records().WriteVaultSetting("bench", std::to_string(i)).ok()) std::abort();
    }
    // B's records have to reach the node before A lists the manifest below, or the list would lack
    // them. This link closes when the constructor ends.
    auto b_home = Dial(*b);
    if (!vsync::BucketSync(reconcile::Inside(*b).docs()).SyncBlobs(*b_home).ok()) std::abort();
    home = Dial(*a);
    // Listed once, in the setup, and reused by each iteration, so neither benchmark pays for the
    // listing.
    auto listed = home->ManifestHeaded();
    if (!listed.ok()) std::abort();
    manifest = *std::move(listed);
    auto local = reconcile::Inside(*a).context().blobs->List(vsync::kVaultSettingsID).value();
    std::set<vsync::ChunkKey> stored(local.begin(), local.end());
    for (const vsync::ChunkKey& k : manifest.keys[vsync::kVaultSettingsID]) {
      if (!vsync::IsZero(k.hash) && !stored.contains(k)) candidates.push_back(k);
    }
    // B's store may hold more settings records than the loop wrote, so the list is cut to a fixed
    // length. The check has to come first, since resize on a shorter list would append empty keys.
    // The cut shapes the baseline alone: the look at the node's records gets the whole manifest.
    if (candidates.size() < kRecords) std::abort();
    candidates.resize(kRecords);
  }
  // The bucket follows from the keyring of the coordinator passed in. The caller owns the link.
  std::unique_ptr<reconcile::CloudBlobPeer> Dial(reconcile::Coordinator& c) {
    auto peer = reconcile::CloudBlobPeer::Dial(
        address, reconcile::HomeBucketOf(reconcile::Inside(c).keyring()));
    if (!peer.ok()) std::abort();
    return *std::move(peer);
  }
};

// Held by a pointer that is never deleted, so no node, link or vault is torn down at exit. The
// first caller pays for the setup before its timed loop begins.
RecordsAtNode& AtNode() {
  static RecordsAtNode* v = new RecordsAtNode();
  return *v;
}

void BM_GetManyBaseline(benchmark::State& state) {
  RecordsAtNode& v = AtNode();
  for (auto _ : state) {
    auto got = v.home->GetMany(v.candidates);
    // A short answer counts as a failure, so missing records cannot pass for a fast fetch.
    if (!got.ok() || got->size() != v.candidates.size()) state.SkipWithError("getmany failed");
  }
}

void BM_NodeOnlyRecords(benchmark::State& state) {
  RecordsAtNode& v = AtNode();
  for (auto _ : state) {
    benchmark::DoNotOptimize(v.a->sync().reserved().Collect(*v.home, v.manifest));
  }
}
BENCHMARK(BM_GetManyBaseline)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_NodeOnlyRecords)->Unit(benchmark::kMillisecond)->Iterations(10);

// A vault whose owner O, this device's person, recorded 100 revocations of their own devices.
struct Revocations {
  BenchDir dir;
  std::shared_ptr<const membership::VaultIdentity> identity;
  std::unique_ptr<reconcile::Coordinator> c;
  membership::HomeRights* rights = nullptr;
  std::vector<std::string> devices;

  Revocations() {
    tavry::base::SetLogSink([](std::string_view) {});
    const tavry::vident::Root root = tavry::vident::NewRoot().value();
    // AsOwner also fills in identity through its last argument, and the code below reads O's keys
    // from there.
    c = tavry::bench::OpenSettledAt(dir.path(), tavry::bench::AsOwner(dir.path(), root, identity));
    rights = membership::HomeRights::Of(*c);
    for (int i = 0; i < kStatements; ++i) {
      // Sixteen bytes in hex: 1, then the index, then zeros. For i = 16 the id is "0110" followed
      // by 28 zeros.
      devices.push_back(tavry::base::Hex(std::array<uint8_t, 16>{1, static_cast<uint8_t>(i)}));
    }
    Edit([&](tavry::crdt::Doc& doc) {
      const tavry::vident::User& o = identity->user;
      const notedoc::ByteString pub(o.sign_pub.begin(), o.sign_pub.end());
      (void)notedoc::SetFounder(doc, pub);
      (void)notedoc::SetScopeID(doc, tavry::base::Hex(c->VaultId()));
      notedoc::Member m;
      m.id = o.id.Hex();
      m.sign_pub = pub;
      m.box_pub = notedoc::ByteString(32, 0x42);
      m.role = "owner";
      m.added_by = m.id;
      m.added_at = 1000;
      // O vouches for their own membership: the signing key is the one whose public half is in the
      // record. The binding is built from m, so the fields above must be set before it is signed.
      const auto cert = tavry::base::Ed25519Sign(
          o.sign_priv.span(), notedoc::MemberBinding(tavry::base::Hex(c->VaultId()), m));
      m.cert.assign(cert.begin(), cert.end());
      (void)notedoc::PutMember(doc, m);
      for (const std::string& d : devices) {
        notedoc::Device rec;
        rec.id = d;
        rec.user = m.id;
        rec.sign_pub = notedoc::ByteString(32, 0x11);
        rec.cert = notedoc::ByteString(64, 0x22);
        rec.added_at = 100;
        (void)notedoc::PutDevice(doc, rec);
      }
    });
  }
  // Runs the change and CommitMembership within one manifest edit. A failure aborts the run, so no
  // benchmark times a half-built vault.
  void Edit(const std::function<void(tavry::crdt::Doc&)>& edit) {
    if (!c->records()
             .EditManifest([&](tavry::crdt::Doc& doc) -> tavry::base::Result<bool> {
               edit(doc);
               notedoc::CommitMembership(doc);
               return true;
             })
             .ok()) {
      std::abort();
    }
  }
  // Every revocation recorded as O's, with a signature that does not verify.
  void Break() {
    // All 100 revocations go into a single edit. It is repeated before each timed round, because
    // the round before has signed them again.
    Edit([&](tavry::crdt::Doc& doc) {
      for (const std::string& d : devices) {
        notedoc::ObjId e = notedoc::WriteTarget(doc, "devices", d).value();
        doc.Put(e, "revokedAt", tavry::crdt::NewInt(5000));
        doc.Put(e, "revokedBy", tavry::crdt::NewStr(identity->user.id.Hex()));
        // 64 bytes is the length of an Ed25519 signature, so this one has the right size and fails
        // on its content. It replaces the signature left by the last round.
        doc.Put(e, "revocationSig", tavry::crdt::NewBytes(notedoc::ByteString(64, 0x5a)));
      }
    });
  }
};

// A vault of its own for each benchmark, so that both meet histories of the same length.
Revocations& Statements(int which) {
  // The first call builds both vaults, whichever benchmark makes it. The index is not checked and
  // must be 0 or 1.
  static Revocations* v[2] = {new Revocations(), new Revocations()};
  return *v[which];
}

void BM_ManifestEditsBaseline(benchmark::State& state) {
  Revocations& v = Statements(0);
  const std::string me = v.identity->user.id.Hex();
  for (auto _ : state) {
    state.PauseTiming();
    v.Break();
    state.ResumeTiming();
    for (const std::string& d : v.devices) {
      // One edit per device, so 100 edits a round, each signing one revocation with O's key. A
      // result of false, meaning nothing was signed, is reported as an error too.
      auto signed_again = v.rights->EditStatements(std::nullopt, [&](tavry::crdt::Doc& doc) {
        return notedoc::ReaffirmRevocation(doc, d, me, v.identity->user.sign_priv.span());
      });
      if (!signed_again.ok() || !*signed_again) state.SkipWithError("not signed again");
    }
  }
}

void BM_RepairMembership(benchmark::State& state) {
  Revocations& v = Statements(1);
  for (auto _ : state) {
    state.PauseTiming();
    v.Break();
    state.ResumeTiming();
    // Unlike the baseline, the repair is given no device ids and has to find the broken statements
    // from the vault itself. It returns the failures, so an empty list is success.
    if (!membership::RepairMembership(*v.c).empty()) state.SkipWithError("a statement failed");
  }
}
// Keep the two iteration counts equal: each round adds edits to its vault's membership document,
// and uneven counts would compare histories of different lengths.
BENCHMARK(BM_ManifestEditsBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RepairMembership)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
