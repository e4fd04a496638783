// What the page shows of sharing, in an open vault: the audience of a note that 5 scopes carry,
// each with 200 members who named themselves, beside loading those 5 membership and profiles
// documents from the store; and the list of 40 held scopes beside loading their 40 membership
// documents. Every pair runs on the same vault in the same process, after the documents were
// committed and the scopes refreshed once.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "membership/scopes/scope_audience.h"
#include "membership/scopes/scope_vault_test_util.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/profiles.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "reconcile/coordinator/scope_store.h"
#include "vsync/ids/note_ids.h"

namespace {

namespace base = tavry::base;
namespace membership = tavry::membership;
namespace notedoc = tavry::notedoc;
namespace vsync = tavry::vsync;

// A vault holding `scopes` scopes founded by this person, each with `members` members who signed
// their own names, and `carried` of them carrying one note.
class Fixture {
 public:
  Fixture(int scopes, int members, int carried) {
    for (int i = 0; i < scopes; ++i) {
      vsync::ScopeID scope{};
      // The ids differ from byte 1 onward, because byte 0 is overwritten with the same value for
      // each scope. For i = 2 the id is 5c 32 32 and so on. Fill tells scopes apart by byte 1;
      // with 40 scopes it runs from 0x30 to 0x57 without a repeat.
      scope.fill(static_cast<uint8_t>(0x30 + i));
      scope[0] = 0x5c;
      scopes_.push_back(scope);
    }
    note_.fill(0xa7);
    v_.Hold(scopes_);
    v_.registry->RefreshScopes();
    const auto& pub = v_.identity->user.sign_pub;
    for (int i = 0; i < scopes; ++i) {
      // Comes before Fill, which loads the scope's manifest and profiles and takes the value of
      // both results.
      v_.Scope(scopes_[i], {.founder = {pub.begin(), pub.end()}});
      Fill(scopes_[i], members, i < carried);
    }
    // Refreshed again now that the members, names and carriages are committed, so that this work
    // falls in the setup and not in a timed loop.
    v_.registry->RefreshScopes();
  }

  membership::ScopeAudiences Audiences() const {
    membership::HomeRights* rights = membership::HomeRights::Of(*v_.vault);
    return membership::ScopeAudiences(*v_.vault, rights->Names(), v_.identity);
  }
  vsync::DocStore& Docs() const { return tavry::reconcile::ScopeStore::Of(*v_.vault); }
  const std::vector<vsync::ScopeID>& Scopes() const { return scopes_; }
  const vsync::NoteID& Note() const { return note_; }

 private:
  // Adds the members to a scope's manifest and their self-signed names to its profiles, then
  // commits each document once. Keys and ids are computed from the scope and the member's number,
  // so every run builds the same people.
  void Fill(const vsync::ScopeID& scope, int members, bool carries) {
    const std::string hex = base::Hex(scope);
    tavry::crdt::Doc manifest = Docs().Load(vsync::ManifestID(scope)).value();
    tavry::crdt::Doc profiles = Docs().Load(vsync::ProfilesID(scope)).value();
    for (int m = 0; m < members; ++m) {
      std::array<uint8_t, 32> seed{};
      // Scope byte and member number together make the seed, so no two members share a key pair,
      // not even across scopes. For i = 2 and m = 199 the seed starts 32 c7 00.
      seed[0] = scope[1];
      seed[1] = static_cast<uint8_t>(m);
      seed[2] = static_cast<uint8_t>(m >> 8);
      // One pair serves both documents: its public half goes into the member record, and its
      // private half signs the name in the profiles.
      const base::Ed25519Pair pair = base::Ed25519FromSeed(seed);
      std::array<uint8_t, 16> id_bytes{};
      // The same three bytes as in the seed, placed differently: for i = 2 and m = 199 the id
      // starts c7 32, and byte 15 holds the high part of m, here 0. Distinct ids across scopes are
      // what make the audience of 5 scopes 1,000 people and not 200.
      id_bytes[0] = static_cast<uint8_t>(m);
      id_bytes[1] = scope[1];
      id_bytes[15] = static_cast<uint8_t>(m >> 8);
      const std::string id = base::Hex(id_bytes);
      (void)notedoc::PutMember(manifest, {.id = id,
                                          .sign_pub = {pair.pub.begin(), pair.pub.end()},
                                          .role = "writer",
                                          .added_at = 100 + m});
      (void)notedoc::PutSelfField(
          profiles,
          notedoc::SignSelfField(
              hex, pair.priv.span(),
              {.person = id, .field = "name", .value = "Person " + std::to_string(m), .at = 500}));
    }
    if (carries) (void)notedoc::AddScopeNoteVia(manifest, base::Hex(note_), "direct", 600);
    (void)Docs().Commit(manifest, vsync::ManifestID(scope));
    (void)Docs().Commit(profiles, vsync::ProfilesID(scope));
  }

  membership::ScopeVault v_;
  std::vector<vsync::ScopeID> scopes_;
  vsync::NoteID note_{};
};

// Built on first use and shared by the benchmark and its baseline, so both read the same
// documents. It is never deleted, so no vault is torn down at exit.
Fixture& Carrying() {
  static Fixture* f = new Fixture(5, 200, 5);
  return *f;
}

Fixture& Held() {
  static Fixture* f = new Fixture(40, 20, 0);
  return *f;
}

void BM_NoteAudience(benchmark::State& state) {
  const Fixture& f = Carrying();
  const membership::ScopeAudiences audiences = f.Audiences();
  for (auto _ : state) {
    const membership::ShareAudience a = audiences.NoteAudience(f.Note());
    // Guards the measurement: an audience that merged or dropped people would be quicker to build
    // and would not compare with the baseline.
    if (a.people.size() != 5 * 200) state.SkipWithError("the audience lost people");
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_NoteAudience)->Unit(benchmark::kMillisecond);

void BM_NoteAudience_Baseline(benchmark::State& state) {
  const Fixture& f = Carrying();
  for (auto _ : state) {
    // Ten loads an iteration: a manifest and a profiles document for each of the 5 scopes.
    for (const vsync::ScopeID& scope : f.Scopes()) {
      benchmark::DoNotOptimize(f.Docs().Load(vsync::ManifestID(scope)));
      benchmark::DoNotOptimize(f.Docs().Load(vsync::ProfilesID(scope)));
    }
  }
}
BENCHMARK(BM_NoteAudience_Baseline)->Unit(benchmark::kMillisecond);

void BM_Scopes(benchmark::State& state) {
  const Fixture& f = Held();
  const membership::ScopeAudiences audiences = f.Audiences();
  for (auto _ : state) {
    const std::vector<membership::ScopeInfo> scopes = audiences.Scopes();
    if (scopes.size() != 40) state.SkipWithError("a held scope is not listed");
    benchmark::DoNotOptimize(scopes);
  }
}
BENCHMARK(BM_Scopes)->Unit(benchmark::kMillisecond);

void BM_Scopes_Baseline(benchmark::State& state) {
  const Fixture& f = Held();
  for (auto _ : state) {
    // Loads 40 manifests an iteration and no profiles.
    for (const vsync::ScopeID& scope : f.Scopes()) {
      benchmark::DoNotOptimize(f.Docs().Load(vsync::ManifestID(scope)));
    }
  }
}
BENCHMARK(BM_Scopes_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
