// Moving scope keys on, each beside its baseline in the same process:
// - BM_RotateScopeKey: one rotation of a scope of 200 members with 2 devices each (400 verified
//   device keys), no node, beside sealing a key 400 times and committing that rotation record in
//   one edit of the scope's membership document;
// - BM_AdoptScopeRotations: taking up a waiting generation in each of 100 held scopes, beside
//   reading those 100 membership documents and opening one sealed key from each.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "base/crypto.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "notedoc/manifest/note_keys.h"
#include "reconcile/coordinator/scope_store.h"
#include "sharing/rotation_lab_test_util.h"
#include "sharing/rotation_takeup.h"
#include "sharing/scope_rotation.h"

namespace {

namespace base = tavry::base;
namespace crdt = tavry::crdt;
namespace membership = tavry::membership;
namespace notedoc = tavry::notedoc;
namespace reconcile = tavry::reconcile;
namespace sharing = tavry::sharing;
namespace vsync = tavry::vsync;

constexpr int kMembers = 200;
constexpr int kHeld = 100;

// One scope with 200 members of 2 devices each. The public halves in boxes let the baseline seal
// to 400 real keys without asking the lab for them.
struct Rotating {
  Rotating() {
    scope = lab.d.HoldScopeFoundedBy(std::nullopt);
    const sharing::HomeMember me = lab.d.Me(scope);
    for (int m = 0; m < kMembers; ++m) {
      const sharing::HomeMember member = sharing::NewPerson();
      lab.d.CertifyInScope(scope, me, member, "writer");
      for (int k = 0; k < 2; ++k) {
        boxes.push_back(base::X25519Random());
        // The device id is 32 hex digits, 30 for the member and 2 for the device: m = 199, k = 1
        // ends in c701. The pointer into boxes is good only until the next push_back, which may
        // move the storage.
        lab.AddDevice(scope, member, fmt::format("{:030x}{:02x}", m, k), &boxes.back());
      }
    }
  }
  sharing::RotationLab lab;
  vsync::ScopeID scope{};
  std::vector<base::X25519Pair> boxes;
};

// Built on the first call and kept for the whole process. Both rotation benchmarks edit this one
// scope, so what the first run writes is still in the document when the next starts.
Rotating& SharedRotating() {
  static Rotating* f = new Rotating();
  return *f;
}

void BM_RotateScopeKey(benchmark::State& state) {
  Rotating& f = SharedRotating();
  for (auto _ : state) {
    // Rotations build on each other, so an iteration is not a repeat of the one before. The fixed
    // 20 iterations bound how much is added to the scope's document.
    if (!sharing::RotateScopeKey(*f.lab.d.vault, f.scope).ok()) state.SkipWithError("rotation");
  }
  // Read after the timed loop: the number of recipients in the wrap of the generation now held,
  // which shows how many sealed copies one rotation made.
  state.counters["sealed"] =
      static_cast<double>(f.lab.Wrap(f.scope, f.lab.Held(f.scope).gen).to.size());
}
BENCHMARK(BM_RotateScopeKey)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RotateScopeKey_Baseline(benchmark::State& state) {
  Rotating& f = SharedRotating();
  // Counts from far above the generations the real rotations reach in 20 iterations, so the
  // baseline's records do not land on theirs.
  int64_t gen = 60000;
  for (auto _ : state) {
    base::Key32 key;
    base::RandomBytes(key.mutable_span());
    std::map<std::string, notedoc::ByteString> to;
    for (size_t i = 0; i < f.boxes.size(); ++i) {
      to[std::to_string(i)] = base::SealedBoxSeal(key.span(), f.boxes[i].pub);
    }
    // The increment happens here, before the edit reads gen by reference, so both carry the same
    // number: the first pass uses generation 60001 and an id ending in ea61.
    const std::string rotation = fmt::format("{:032x}", ++gen);
    (void)f.lab.d.registry->EditScope(f.scope, [&](crdt::Doc& doc) {
      // Nothing is signed here: 64 filler bytes take the signature's place, and the recipients are
      // plain indexes 0 to 399. The baseline pays for the sealing and the edit alone.
      return notedoc::PutScopeKeyWrap(doc, gen, rotation, "x", 1, notedoc::ByteString(64), to);
    });
  }
}
BENCHMARK(BM_RotateScopeKey_Baseline)->Unit(benchmark::kMillisecond)->Iterations(20);

// Gives each of 100 held scopes a signed wrap of generation 1, sealed to this device's own member,
// and leaves it waiting in the membership document.
struct Adopting {
  Adopting() {
    const sharing::HomeMember me = lab.d.Me(lab.d.vault->VaultId());
    for (int i = 0; i < kHeld; ++i) {
      const vsync::ScopeID scope = lab.d.HoldScopeFoundedBy(std::nullopt);
      // Taken before the edit further down writes generation 1, so the snapshot has the keys the
      // device held before that generation was there to take up.
      held[scope] = lab.Held(scope);
      const sharing::HomeMember in = lab.d.Me(scope);
      base::Key32 key;
      base::RandomBytes(key.mutable_span());
      notedoc::ScopeKeyWrap wrap;
      wrap.gen = 1;
      wrap.rotation = std::string(32, 'a');
      wrap.by = in.id;
      wrap.at = 1000;
      wrap.to[in.id] = base::SealedBoxSeal(key.span(), in.box.pub);
      // The signature is made over a binding computed from wrap, so the generation, rotation id,
      // signer, time and recipients have to be filled in first. Changing one of them afterwards
      // would leave a signature made for other contents.
      const auto sig = base::Ed25519Sign(
          in.key.priv.span(), notedoc::ScopeKeyWrapBinding(membership::HexScope(scope), wrap));
      wrap.sig.assign(sig.begin(), sig.end());
      lab.Edit(scope, [&](crdt::Doc& doc) {
        return notedoc::PutScopeKeyWrap(doc, wrap.gen, wrap.rotation, wrap.by, wrap.at, wrap.sig,
                                        wrap.to);
      });
      // The wrap has a single recipient, so begin() is this device's sealed key. It is kept with
      // the member whose private key opens it.
      sealed[scope] = {wrap.to.begin()->second, in};
    }
  }
  sharing::RotationLab lab;
  membership::HeldKeys held;  // as they were before the generations arrived
  std::map<vsync::ScopeID, std::pair<notedoc::ByteString, sharing::HomeMember>> sealed;
};

Adopting& SharedAdopting() {
  static Adopting* f = new Adopting();
  return *f;
}

void BM_AdoptScopeRotations(benchmark::State& state) {
  Adopting& f = SharedAdopting();
  const sharing::RotationTakeUp take(*f.lab.d.vault);
  size_t gained = 0;
  for (auto _ : state) {
    // Starts each pass from a copy of the old keys, so that an earlier pass leaves no gained
    // generations in the map. The baseline makes the same copy, which puts its cost on both sides.
    membership::HeldKeys held = f.held;
    gained = take.AdoptScopeRotations(held).size();
  }
  state.counters["gained"] = static_cast<double>(gained);
}
BENCHMARK(BM_AdoptScopeRotations)->Unit(benchmark::kMillisecond);

void BM_AdoptScopeRotations_Baseline(benchmark::State& state) {
  Adopting& f = SharedAdopting();
  vsync::DocStore& docs = reconcile::ScopeStore::Of(*f.lab.d.vault);
  const vsync::ScopeID home = f.lab.d.vault->VaultId();
  for (auto _ : state) {
    membership::HeldKeys held = f.held;
    for (const auto& [scope, pair] : f.sealed) {
      benchmark::DoNotOptimize(docs.Peek(membership::ManifestOf(home, scope)));
      benchmark::DoNotOptimize(
          base::SealedBoxOpen(pair.first, pair.second.box.pub, pair.second.box.priv.span()));
    }
  }
}
BENCHMARK(BM_AdoptScopeRotations_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
