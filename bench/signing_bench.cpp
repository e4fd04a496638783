// Signing one change as this device's identity, the way the store asks for it: the vault's signer
// answers the attribution (its signing scope, this person's user, the membership heads, the
// note's provenance) and then signs the store's binding; beside signing the same bytes with
// libsodium alone.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <memory>
#include <vector>

#include "base/crypto.h"
#include "membership/membership_verifier.h"
#include "membership/vault/membership_signer.h"
#include "reconcile/coordinator/change_signer.h"
#include "reconcile/coordinator/provenances.h"
#include "vident/roots.h"

namespace {

namespace membership = tavry::membership;
namespace vsync = tavry::vsync;

// About what the store binds: note id, change hash and an attribution with two heads.
const std::vector<uint8_t>& Message() {
  static const std::vector<uint8_t> bytes(220, 0x5a);
  return bytes;
}

struct Signing {
  Signing() {
    identity->root = tavry::vident::NewRoot().value();
    identity->user = tavry::vident::DeriveUser(identity->root, home, 0);
    const tavry::base::Ed25519Pair pair = tavry::base::Ed25519Random();
    identity->device = tavry::vident::DeviceKey{pair.pub, pair.priv};
    cache.Replace({}, {vsync::Hash32{1}, vsync::Hash32{2}});
  }
  vsync::VaultID home{};
  std::shared_ptr<membership::VaultIdentity> identity =
      std::make_shared<membership::VaultIdentity>();
  membership::MembershipVerifier cache;
  tavry::reconcile::Provenances provs;
};

void BM_AttributeAndSign(benchmark::State& state) {
  Signing s;
  auto own = std::make_shared<membership::MembershipSigner>(
      s.identity, s.cache, s.home,
      membership::SigningScopes{
          .carrying = [](const vsync::NoteID&) { return std::vector<vsync::ScopeID>{}; },
          .held = [] { return std::vector<vsync::ScopeID>{}; },
          .vault_of = [](const vsync::ScopeID& scope) { return std::make_pair(scope, scope); }});
  tavry::reconcile::ChangeSigner signer(own, s.provs);
  vsync::NoteID note{};
  note[3] = 9;
  for (auto _ : state) {
    auto attribution = signer.AttributionFor(note);
    benchmark::DoNotOptimize(attribution);
    benchmark::DoNotOptimize(signer.Sign(Message(), note));
  }
}
BENCHMARK(BM_AttributeAndSign);

void BM_AttributeAndSign_Baseline(benchmark::State& state) {
  Signing s;
  std::array<uint8_t, crypto_sign_BYTES> sig{};
  for (auto _ : state) {
    crypto_sign_detached(sig.data(), nullptr, Message().data(), Message().size(),
                         s.identity->device.priv.data());
    benchmark::DoNotOptimize(sig);
  }
}
BENCHMARK(BM_AttributeAndSign_Baseline);

}  // namespace

BENCHMARK_MAIN();
