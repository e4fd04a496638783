// Vault join links. Reading "links.json" of 1,000 links beside opening the same 1,000 sealed
// secrets alone (the file's parsing and the map are what the first adds); and a whole join link
// made at a loopback development node beside minting the envelope of the same body alone (the
// gate, the grant's signature and the invitation's edit are what the first adds). Both sides seal
// the stub with the same empty password, so its stretching is in both.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "devnode/node.h"
#include "envelopes/link_envelopes.h"
#include "envelopes/link_keys_file.h"
#include "envelopes/vault_link_body.h"
#include "identity/founder_trust.h"
#include "joinlinks/vault_join_links.h"
#include "keygen/home_keys.h"
#include "membership/vault/home_rights.h"
#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/test_dir_test_util.h"
#include "sharing/sharing_vault_test_util.h"
#include "vsync/keys/keyring_file.h"

namespace {

namespace base = tavry::base;
namespace envelopes = tavry::envelopes;
namespace vsync = tavry::vsync;

constexpr int kLinks = 1000;

struct Links {
  Links() : device(*vsync::NewDeviceFile()) {
    envelopes::LinkKeyMap keys;
    for (int i = 0; i < kLinks; ++i) {
      vsync::LinkID link;
      base::RandomBytes(link.bytes);
      base::Key32 secret;
      base::RandomBytes(secret.mutable_span());
      keys[link.String()] = envelopes::LinkKeys{secret, std::nullopt};
      boxes.push_back(base::SealedBoxSeal(secret.span(), device.pub));
    }
    if (!envelopes::SaveLinkKeys(dir.root(), keys, device).ok()) std::abort();
  }
  tavry::reconcile::TestDir dir;
  vsync::DeviceFile device;
  std::vector<std::vector<uint8_t>> boxes;
};

Links& TheLinks() {
  static Links* links = new Links();
  return *links;
}

void BM_LoadLinkKeys(benchmark::State& state) {
  Links& l = TheLinks();
  for (auto _ : state) {
    envelopes::LinkKeyMap keys = envelopes::LoadLinkKeys(l.dir.root(), l.device);
    if (keys.size() != kLinks) state.SkipWithError("lost links");
    benchmark::DoNotOptimize(keys);
  }
}
BENCHMARK(BM_LoadLinkKeys)->Unit(benchmark::kMillisecond);

void BM_LoadLinkKeys_Baseline(benchmark::State& state) {
  Links& l = TheLinks();
  for (auto _ : state) {
    for (const auto& box : l.boxes) {
      auto opened = base::SealedBoxOpen(box, l.device.pub, l.device.priv.span());
      benchmark::DoNotOptimize(opened);
    }
  }
}
BENCHMARK(BM_LoadLinkKeys_Baseline)->Unit(benchmark::kMillisecond);

// The owner's device of a vault at a development node on 127.0.0.1:0.
struct Inviter {
  Inviter() {
    auto started = tavry::devnode::Node::Start(tavry::devnode::Options{});
    if (!started.ok()) std::abort();
    node = std::move(*started);
    device.also_attach = [](tavry::reconcile::Coordinator& v, tavry::reconcile::VaultSeams& s) {
      tavry::keygen::HomeKeys::AttachTo(v, s);
      envelopes::LinkEnvelopes::AttachTo(v, s, {});
    };
    device.Reopen();
    device.vault->sync().cloud().SetCloudURL("tcp://" + node->Addresses().front().second);
    // The first link readies the vault for its first member; every later one is alike.
    if (!Links().CreateVaultJoinLink("", "", "writer", 0).ok()) std::abort();
  }
  tavry::joinlinks::VaultJoinLinks Links() {
    return tavry::joinlinks::VaultJoinLinks(*device.vault);
  }
  std::unique_ptr<tavry::devnode::Node> node;
  tavry::sharing::SharingDevice device;
};

Inviter& TheInviter() {
  static Inviter* inviter = new Inviter();
  return *inviter;
}

void BM_CreateVaultJoinLinkFor(benchmark::State& state) {
  Inviter& in = TheInviter();
  for (auto _ : state) {
    auto link = in.Links().CreateVaultJoinLinkFor("", "", "", "writer", 0);
    if (!link.ok()) {
      state.SkipWithError("create");
      break;
    }
    benchmark::DoNotOptimize(link->fragment);
  }
}
BENCHMARK(BM_CreateVaultJoinLinkFor)->Unit(benchmark::kMillisecond);

void BM_CreateVaultJoinLinkFor_Baseline(benchmark::State& state) {
  Inviter& in = TheInviter();
  tavry::reconcile::Coordinator& vault = *in.device.vault;
  const tavry::vident::User& me = tavry::membership::HomeRights::Of(vault)->Identity()->user;
  vsync::LinkGrant grant{.admitter = me.id.bytes,
                         .role = "writer",
                         .redeem_by = 0,
                         .link = {},
                         .person = "",
                         .sig = {}};
  base::RandomBytes(grant.link.bytes);
  auto founder = tavry::identity::FounderToHandOn(vault, me.id.Hex(), vault.VaultId());
  auto signed_grant = vsync::SignLinkGrant(me.sign_priv.span(), vault.VaultId(), grant);
  if (!founder.ok() || !signed_grant.ok()) std::abort();
  const vsync::LinkBody body = envelopes::VaultLinkBody(
      vault, *signed_grant, std::vector<uint8_t>(founder->begin(), founder->end()));
  for (auto _ : state) {
    auto text = envelopes::LinkEnvelopes::Of(vault)->MintEnvelope("", body);
    if (!text.ok()) {
      state.SkipWithError(text.error().Text().c_str());
      break;
    }
    benchmark::DoNotOptimize(*text);
  }
}
BENCHMARK(BM_CreateVaultJoinLinkFor_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
