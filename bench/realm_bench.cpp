// The organisation records, each beside its baseline in the same run:
// - a chain of 1,000 generations verified, against 1,000 bare Ed25519 verifications and 2,000
//   SHA-256 digests of 265 bytes (what verification cannot do without);
// - a claim of an administrator above generation 0 (three signatures) verified, against one
//   Ed25519 verification;
// - a 5,000-person organisation document sealed and opened, against writing and parsing its JSON
//   alone;
// - a password-sealed organisation invitation opened, against a bare Argon2id of the same
//   parameters.
#include <argon2.h>
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/sha256.h"
#include "vsync/realm/internal/realm_doc_json.h"
#include "vsync/realm/member_keys.h"
#include "vsync/realm/realm_chain.h"
#include "vsync/realm/realm_claim.h"
#include "vsync/realm/realm_doc_seal.h"
#include "vsync/realm/realm_invite.h"
#include "vsync/realm/realm_test_util.h"

namespace {

using namespace tavry;
using namespace tavry::vsync;

// Shared by ChainRecords and the bare baseline, so that both do the same number of generations.
// The figures in the benchmark names are written out and do not follow this value.
constexpr int kGenerations = 1000;

// Builds a chain from the founding realm up to generation 999, one record each: the encoded link,
// the signature that continues the chain and the vault set the link was made from. In each round
// `next` is the generation being recorded and, from g = 1 on, `realm` is the one before it.
std::vector<RealmRecord> ChainRecords() {
  std::vector<RealmRecord> records;
  std::vector<VaultID> vaults = {testing::kRealmVault, testing::kOtherVault};
  Realm realm = testing::Founding();
  RealmLink previous;
  for (int g = 0; g < kGenerations; ++g) {
    Realm next = g == 0 ? realm : *realm.NextGeneration();
    std::vector<Hash32> set = RealmVaultSetSeeded(vaults, next.ID32(), next.seed);
    // Generation 0 has no previous link, hence the null pointer. The number passed is g - 1 from
    // then on: g = 5 passes 4, while g = 0 and g = 1 both pass 0.
    RealmLink link = LinkFor(next, g == 0 ? nullptr : &previous, set, g == 0 ? 0 : g - 1, false);
    auto encoded = link.Encode();
    // Generation 0 signs for itself. After that the outgoing generation signs its successor's
    // link: at g = 5 `realm` is still generation 4.
    Signature cont = Continue(g == 0 ? next : realm, link);
    records.push_back({{encoded.begin(), encoded.end()}, {cont.begin(), cont.end()}, set});
    // Moved on only once the record is complete, since the link and the signature above need the
    // old values.
    previous = link;
    realm = next;
  }
  return records;
}

void BM_VerifyRealmChain1000(benchmark::State& state) {
  std::vector<RealmRecord> records = ChainRecords();
  for (auto _ : state) {
    auto chain = VerifyRealmChain(records);
    if (!chain.ok()) state.SkipWithError("chain does not verify");
    benchmark::DoNotOptimize(chain);
  }
}
BENCHMARK(BM_VerifyRealmChain1000)->Unit(benchmark::kMillisecond);

void BM_Bare1000VerifiesAnd2000Hashes(benchmark::State& state) {
  base::Ed25519Pair pair = base::Ed25519FromSeed(testing::Seq<32>(1));
  std::vector<uint8_t> message(52, 7);
  Signature sig = base::Ed25519Sign(pair.priv.span(), message);
  std::vector<uint8_t> link(265, 9);
  for (auto _ : state) {
    bool all = true;
    for (int i = 0; i < kGenerations; ++i) {
      // `&=` does not short-circuit, so all the verifications run even after one has failed, and
      // testing `all` below keeps their results in use.
      all &= base::Ed25519Verify(pair.pub, message, sig);
      benchmark::DoNotOptimize(base::Sha256Of(link));
      benchmark::DoNotOptimize(base::Sha256Of(link));
    }
    if (!all) state.SkipWithError("does not verify");
  }
}
BENCHMARK(BM_Bare1000VerifiesAnd2000Hashes)->Unit(benchmark::kMillisecond);

void BM_VerifyRealmClaimFormD(benchmark::State& state) {
  const Realm g5 = testing::Later(5);
  auto bytes = [](const auto& a) { return std::vector<uint8_t>(a.begin(), a.end()); };
  // The claim is made with generation 5's key and certificates but carries the founding ID. The
  // same kUntil goes into the claim certificate and the claimer, so the two agree. The clock is a
  // fixed function, so the claim does not depend on when the benchmark runs.
  AdminClaimer admin{testing::Claimer(),
                     testing::Founding().ID(),
                     5,
                     bytes(g5.SignPub()),
                     bytes(*g5.GenCert()),
                     bytes(g5.ClaimCert(testing::ClaimerPub(), testing::kUntil)),
                     testing::kUntil,
                     [] { return testing::kClaimTime; }};
  std::vector<uint8_t> claim = admin.ClaimVault(testing::kRealmVault);
  for (auto _ : state) {
    auto realm = VerifyRealmClaim(claim, testing::kRealmVault);
    if (!realm) state.SkipWithError("claim does not verify");
    benchmark::DoNotOptimize(realm);
  }
}
BENCHMARK(BM_VerifyRealmClaimFormD)->Unit(benchmark::kMicrosecond);

void BM_OneEd25519Verify(benchmark::State& state) {
  base::Ed25519Pair pair = base::Ed25519FromSeed(testing::Seq<32>(1));
  std::vector<uint8_t> message(45, 7);
  Signature sig = base::Ed25519Sign(pair.priv.span(), message);
  for (auto _ : state) benchmark::DoNotOptimize(base::Ed25519Verify(pair.pub, message, sig));
}
BENCHMARK(BM_OneEd25519Verify)->Unit(benchmark::kMicrosecond);

// Fills a document with made-up people and 20 groups. The uint8_t casts wrap, so the byte patterns
// repeat every 256 people; the decimal index appended to the invitation keeps it unique. Persons 0
// and 256 share the hex part but end in "0" and "256". Without that suffix the map would hold at
// most 256 people.
RealmDoc PeopleDoc(int people) {
  RealmDoc doc;
  for (int i = 0; i < people; ++i) {
    RealmPerson p;
    p.invite = base::Hex(testing::Seq<8>(uint8_t(i))) + std::to_string(i);
    p.member = "m" + std::to_string(i);
    p.name = "Person Number " + std::to_string(i);
    p.role = i % 50 == 0 ? "admin" : "member";
    p.member_key = testing::Seq<32>(uint8_t(i));
    p.box = testing::Seq<32>(uint8_t(i + 1));
    p.claim_key = testing::Seq<32>(uint8_t(i + 2));
    p.nodes = {{"relay.example.org", 443}};
    p.user = base::Hex(testing::Seq<16>(uint8_t(i)));
    p.email = "person" + std::to_string(i) + "@example.org";
    p.vaults["00112233445566778899aabbccddeeff"] = {"writer", 1700000000000 + i};
    p.invite_box = testing::Seq<32>(uint8_t(i + 3));
    p.invite_seal = testing::Seq<32>(uint8_t(i + 4));
    p.added_at = 1690000000000 + i;
    p.updated_at = 1700000000000 + i;
    doc.people[p.invite] = p;
  }
  for (int g = 0; g < 20; ++g) {
    RealmGroup group{base::Hex(testing::Seq<16>(uint8_t(g))),
                     "Group " + std::to_string(g),
                     {},
                     false,
                     1700000000000};
    // Deals people out in steps of 20, so each index falls in exactly one group: group 3 takes 3,
    // 23, 43 and so on, 250 of them for 5,000 people.
    for (int i = g; i < people; i += 20) group.people.push_back(std::to_string(i));
    doc.groups[group.id] = group;
  }
  return doc;
}

void BM_SealOpenRealmDoc5000(benchmark::State& state) {
  RealmDoc doc = PeopleDoc(5000);
  // One value, 3 << 16 or 196,608, goes to both the key derivation and SealRealmDoc, so that the
  // key and the sealed document agree on it.
  const uint32_t gen = 3 << 16;
  const base::Key32 key = testing::Later(3).DocKey(gen);
  for (auto _ : state) {
    auto sealed = SealRealmDoc(key, gen, doc);
    auto opened = OpenRealmDoc(*sealed, key);
    if (!opened.ok() || opened->people.size() != doc.people.size()) state.SkipWithError("lost");
  }
}
BENCHMARK(BM_SealOpenRealmDoc5000)->Unit(benchmark::kMillisecond);

// Uses the same document and the same check as the sealing benchmark, so the difference between
// the two is what sealing and opening add to the JSON.
void BM_WriteParseRealmDocJson5000(benchmark::State& state) {
  RealmDoc doc = PeopleDoc(5000);
  for (auto _ : state) {
    auto json = internal::EncodeRealmDocJson(doc);
    auto back = internal::DecodeRealmDocJson(*json);
    if (!back || back->people.size() != doc.people.size()) state.SkipWithError("lost");
  }
}
BENCHMARK(BM_WriteParseRealmDocJson5000)->Unit(benchmark::kMillisecond);

void BM_OpenRealmInviteSealed(benchmark::State& state) {
  RealmInvite invite;
  invite.hub = "hub.example.org";
  invite.secret = "s3cret-of-the-invitation";
  invite.list = testing::Founding().ListID();
  invite.tag_key = testing::Founding().TagKey().pub;
  invite.org = "org-1";
  invite.home = {"relay.example.org", 8443};
  invite.realm_pub = testing::Founding().ID();
  invite.role = "member";
  // The link is sealed once, before the loop, so only opening is timed. The loop has to give the
  // same password as here.
  std::string link = *invite.Link("example.org", "correct horse");
  for (auto _ : state) {
    auto opened = OpenRealmInvite(link, "correct horse");
    if (!opened.ok()) state.SkipWithError("did not open");
    benchmark::DoNotOptimize(opened);
  }
}
BENCHMARK(BM_OpenRealmInviteSealed)->Unit(benchmark::kMillisecond);

void BM_BareArgon2idInvite(benchmark::State& state) {
  std::string password = "correct horse";
  std::array<uint8_t, 16> salt;
  salt.fill(0x11);
  std::array<uint8_t, 32> key;
  for (auto _ : state) {
    // Two passes over 32,768 KiB (32 MiB) with one lane, giving a 32-byte key. These have to stay
    // equal to the parameters an invitation is sealed with, or the comparison with
    // BM_OpenRealmInviteSealed means nothing.
    int rc = argon2id_hash_raw(2, 32768, 1, password.data(), password.size(), salt.data(),
                               salt.size(), key.data(), key.size());
    if (rc != ARGON2_OK) state.SkipWithError("argon2 failed");
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_BareArgon2idInvite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
