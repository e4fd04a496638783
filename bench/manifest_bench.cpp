// The members of a 500-member, 1,500-device scope manifest with every certificate chain checked,
// beside a plain loop of as many Ed25519 verifications (one per member certificate); and the
// vandalism check of that manifest, with invitations and rotation records, against a copy with
// one more member, beside bare member and device reads of both.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/note_keys.h"
#include "notedoc/manifest/safeguards.h"
#include "notedoc/manifest/vandalism.h"

namespace tavry::notedoc {
namespace {

// Member numbers are spread over two bytes wherever a seed or device id is made, so 500 members
// stay distinct; a single byte would repeat after 256.
constexpr int kMembers = 500;
constexpr int kDevicesEach = 3;
constexpr int kAdmins = 10;
const std::string kScope = "00112233445566778899aabbccddeeff";

struct Scope {
  Doc doc = Doc::New();
  std::vector<std::string> ids;
  ByteString founder;
  // The plain-loop baseline: each member's binding, key and certificate.
  std::vector<ByteString> bindings, keys, certs;
};

// Written straight into one change: the writers would re-read the manifest at every member.
Scope& Built() {
  // Built on the first call and then shared by the benchmarks for the rest of the process. Callers
  // get a mutable reference but must not write to it, since the loops expect exactly kMembers
  // members; Compared() forks the document before adding records.
  static Scope* scope = [] {
    auto* s = new Scope;
    std::vector<base::Ed25519Pair> keys;
    std::vector<Member> members;
    for (int i = 0; i < kMembers; ++i) {
      std::array<uint8_t, 32> seed{};
      // Seeds come from the member's number, low byte first, so the keys are the same in every
      // run: member 300 gets 44 and 1. Compared() relies on this to derive the owner's key pair
      // again.
      seed[0] = static_cast<uint8_t>(i);
      seed[1] = static_cast<uint8_t>(i >> 8);
      keys.push_back(base::Ed25519FromSeed(seed));
      Member m;
      m.sign_pub = ByteString(keys[i].pub.begin(), keys[i].pub.end());
      m.id = UserIDHex(m.sign_pub);
      m.box_pub = ByteString(32, 7);
      // Member 0 is the owner, 1 to 10 are admins and the other 489 are writers.
      m.role = i == 0 ? "owner" : i <= kAdmins ? "admin" : "writer";
      m.added_at = 1000 + i;
      members.push_back(m);
    }
    s->founder = members[0].sign_pub;
    (void)SetFounder(s->doc, s->founder);
    (void)SetScopeID(s->doc, kScope);
    ObjId top = MapObj(s->doc, kRootObjId, "members", true)->obj;
    ObjId devices = MapObj(s->doc, kRootObjId, "devices", true)->obj;
    // A second pass, because a certificate needs its signer's id and key, which the first pass has
    // already made for everyone.
    for (int i = 0; i < kMembers; ++i) {
      Member& m = members[i];
      // The owner certifies itself and the admins, and the admins share out the writers: member 11
      // is certified by admin 2, member 20 by admin 1. The result for a writer stays within 1 to
      // kAdmins, so a writer's chain goes through one admin to the owner.
      int by = i == 0 ? 0 : i <= kAdmins ? 0 : 1 + i % kAdmins;
      m.added_by = members[by].id;
      // The binding is made from the whole record, so added_by is filled in before it.
      ByteString binding = MemberBinding(kScope, m);
      std::array<uint8_t, 64> cert = base::Ed25519Sign(keys[by].priv.span(), binding);
      m.cert.assign(cert.begin(), cert.end());
      ObjId e = s->doc.PutObject(top, m.id, crdt::ObjType::kMap).value();
      s->doc.Put(e, "signPub", crdt::NewBytes(m.sign_pub));
      s->doc.Put(e, "boxPub", crdt::NewBytes(m.box_pub));
      s->doc.Put(e, "role", crdt::NewStr(m.role));
      s->doc.Put(e, "addedBy", crdt::NewStr(m.added_by));
      s->doc.Put(e, "memberCert", crdt::NewBytes(m.cert));
      s->doc.Put(e, "addedAt", crdt::NewInt(m.added_at));
      s->doc.Put(e, "removedAt", crdt::NewInt(0));
      for (int k = 0; k < kDevicesEach; ++k) {
        // The member's number and the device's index make the id unique across the manifest: the
        // last device of member 300 starts with the bytes 44, 1, 2.
        std::array<uint8_t, 16> raw{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8),
                                    static_cast<uint8_t>(k)};
        std::string id = base::Hex(raw);
        ByteString box(32, static_cast<uint8_t>(k));
        // The member's own key signs the box key, not the key of whoever certified the member.
        std::array<uint8_t, 64> sig =
            base::Ed25519Sign(keys[i].priv.span(), DeviceBoxBinding(kScope, id, box));
        ObjId d = s->doc.PutObject(devices, id, crdt::ObjType::kMap).value();
        s->doc.Put(d, "user", crdt::NewStr(m.id));
        s->doc.Put(d, "signPub", crdt::NewBytes(ByteString(32, 1)));
        s->doc.Put(d, "boxPub", crdt::NewBytes(box));
        s->doc.Put(d, "boxSig", crdt::NewBytes(ByteString(sig.begin(), sig.end())));
        s->doc.Put(d, "addedAt", crdt::NewInt(100));
      }
      s->ids.push_back(m.id);
      s->bindings.push_back(binding);
      // This is the certifier's public key, not the member's own, because the certificate at the
      // same index was signed with the certifier's private key.
      s->keys.push_back(members[by].sign_pub);
      s->certs.push_back(m.cert);
    }
    s->doc.Commit("scope.membership", 1);
    return s;
  }();
  return *scope;
}

void BM_PlainVerifications(benchmark::State& state) {
  Scope& s = Built();
  for (auto _ : state) {
    int ok = 0;
    // The three lists run parallel to ids, so one index picks a matching key, binding and
    // certificate. The document itself is not read here.
    for (size_t i = 0; i < s.ids.size(); ++i)
      ok += base::Ed25519Verify(s.keys[i], s.bindings[i], s.certs[i]);
    if (ok != kMembers) state.SkipWithError("a certificate did not verify");
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(BM_PlainVerifications)->Unit(benchmark::kMillisecond);

// Members, then every member's chain through one walk, which checks each certificate once.
void BM_MembersAndEveryChain(benchmark::State& state) {
  Scope& s = Built();
  for (auto _ : state) {
    // Made anew in every iteration, so that reading the manifest is timed and no certificate
    // checked in an earlier pass is carried over.
    Checked checked(s.doc);
    int ok = 0;
    for (const std::string& id : s.ids) ok += checked.judge().walk().Verify(id);
    if (ok != kMembers || checked.members().size() != kMembers) {
      state.SkipWithError("a chain did not stand");
    }
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(BM_MembersAndEveryChain)->Unit(benchmark::kMillisecond);

// The per-member call, which reads the whole manifest again each time.
void BM_VerifyMemberChainEach(benchmark::State& state) {
  Scope& s = Built();
  for (auto _ : state) {
    int ok = 0;
    for (const std::string& id : s.ids) {
      ok += VerifyMemberChain(s.doc, kScope, s.founder, s.ids[0], LinkRedeemed(kScope), id);
    }
    if (ok != kMembers) state.SkipWithError("a chain did not stand");
  }
  state.SetItemsProcessed(state.iterations() * kMembers);
}
// One iteration is already 500 calls, each with its own reading of the manifest, so the count is
// fixed instead of left to the library.
BENCHMARK(BM_VerifyMemberChainEach)->Unit(benchmark::kMillisecond)->Iterations(1);

// Both counts must stay at 256 or below, as the ids below hold the number in one byte; kRotations
// must also not exceed kMembers, because each record is addressed to the member of the same
// number.
constexpr int kInvites = 200;
constexpr int kRotations = 100;

struct Comparison {
  Doc before = Doc::New();
  Doc after = Doc::New();
};

// Built() with the invitations and rotation records, and a fork of it that admits one more
// member, certified by the owner.
Comparison& Compared() {
  static Comparison* pair = [] {
    auto* c = new Comparison;
    c->before = Built().doc.Fork();
    std::array<uint8_t, 32> seed{};
    // The seed is that of member 0 in Built(), which makes this the owner's key pair; signatures
    // made with it match the records that name ids[0].
    base::Ed25519Pair owner = base::Ed25519FromSeed(seed);
    for (int i = 0; i < kInvites; ++i) {
      std::array<uint8_t, 16> link{static_cast<uint8_t>(i), 0x11};
      (void)PutInvite(c->before, base::Hex(link), "writer", Built().ids[0], 1000 + i, 0, "");
    }
    for (int i = 0; i < kRotations; ++i) {
      // The second byte differs from that of the invitation links, so the two kinds of id cannot
      // coincide.
      std::array<uint8_t, 16> rotation{static_cast<uint8_t>(i), 0x22};
      std::map<std::string, ByteString> to = {{"d:" + Built().ids[i], ByteString(48, 3)}};
      // Ten records share a generation, giving generations 1 to 10: record 37 falls in generation
      // 4. The signature is left empty here because it is computed over this record and handed to
      // PutScopeKeyWrap separately, with the same field values that were signed.
      ScopeKeyWrap w{.gen = 1 + i / 10,
                     .rotation = base::Hex(rotation),
                     .by = Built().ids[0],
                     .at = 5000 + i,
                     .sig = {},
                     .to = to};
      std::array<uint8_t, 64> sig =
          base::Ed25519Sign(owner.priv.span(), ScopeKeyWrapBinding(kScope, w));
      (void)PutScopeKeyWrap(c->before, w.gen, w.rotation, w.by, w.at,
                            ByteString(sig.begin(), sig.end()), to);
    }
    // Forked after the invitations and rotations are in, so the two documents differ by the
    // newcomer alone.
    c->after = c->before.Fork();
    // Read as a member number these bytes give 61166, far above the last one in use, so the
    // newcomer's key is not that of an existing member.
    seed[0] = 0xee;
    seed[1] = 0xee;
    base::Ed25519Pair newcomer = base::Ed25519FromSeed(seed);
    Member m;
    m.sign_pub = ByteString(newcomer.pub.begin(), newcomer.pub.end());
    m.id = UserIDHex(m.sign_pub);
    m.box_pub = ByteString(32, 7);
    m.role = "writer";
    m.added_by = Built().ids[0];
    m.added_at = 9000;
    std::array<uint8_t, 64> cert = base::Ed25519Sign(owner.priv.span(), MemberBinding(kScope, m));
    m.cert.assign(cert.begin(), cert.end());
    (void)PutMember(c->after, m);
    return c;
  }();
  return *pair;
}

void BM_BareReadsOfBoth(benchmark::State& state) {
  Comparison& c = Compared();
  for (auto _ : state) {
    size_t n = RawMembers(c.before).size() + RawMembers(c.after).size() + Devices(c.before).size() +
               Devices(c.after).size();
    // 500 members before and 501 after, plus 1,500 devices in each document: 4,001 records.
    if (n != 2 * kMembers + 1 + 2 * kMembers * kDevicesEach)
      state.SkipWithError("a record is missing");
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_BareReadsOfBoth)->Unit(benchmark::kMillisecond);

void BM_VandalizesOneMoreMember(benchmark::State& state) {
  Comparison& c = Compared();
  for (auto _ : state) {
    std::string what = Vandalizes(c.before, c.after, kScope);
    // Admitting a properly certified writer should raise no objection; if one comes back, its text
    // becomes the benchmark's error.
    if (!what.empty()) state.SkipWithError(what.c_str());
    benchmark::DoNotOptimize(what);
  }
}
BENCHMARK(BM_VandalizesOneMoreMember)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavry::notedoc

BENCHMARK_MAIN();
