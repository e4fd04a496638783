// Taking up a keyring another device of the vault offered: a catch-up of home generations under
// the same master, or a new master carried over from the one held, the store sealed again under
// it; and asking this person's other devices for their keyring in the background.
#include <fmt/format.h>

#include "base/log.h"
#include "keygen/home_keys.h"
#include "keygen/keyring_offer.h"
#include "keygen/keyring_write.h"
#include "keygen/take_up.h"
#include "membership/scopes/shared_keys_file.h"
#include "notedoc/manifest/header.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/ring_door.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_clock.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "reconcile/vaultdir/key_files.h"
#include "syncround/vault_round.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_derive.h"

namespace tavry::keygen {
namespace {

constexpr char kRecoveredRound[] = "the recovered keyring";

}  // namespace

std::pair<bool, std::string> HomeKeys::TakeOfferedKeyring(const vsync::KeyringFile& offered,
                                                          const vsync::DeviceID& by,
                                                          bool in_round) {
  // Outside a round no key change may run meanwhile; a round keeps them out already.
  reconcile::SyncLock::Exclusive key_lock;
  if (!in_round) key_lock = vault_.sync_lock().Exclude();
  // A round and the recovery task may both hold an offer; the second judges the first's result.
  base::MutexLock lock(offer_mu_);
  const vsync::KeyringPtr own = vault_.sync().CurrentKeyring();
  base::Result<vsync::DeviceFile> device = reconcile::ReadDeviceFile(vault_.Root() + "/.tavry");
  if (!device.ok()) {
    return {false, "this device's key file could not be read: " + device.error().Text()};
  }
  base::Result<vsync::KeyringPtr> opened = vsync::Open(offered, *device);
  base::Result<std::shared_ptr<const crdt::Doc>> peeked =
      reconcile::ScopeStore::Of(vault_).Peek(vsync::kHomeManifestID);
  const crdt::Reader* home =
      peeked.ok() && notedoc::Founder(**peeked).size() == 32 ? peeked->get() : nullptr;
  const OfferVerdict verdict =
      JudgeOffer(*own, offered, opened.ok() ? opened->get() : nullptr, home, by);
  switch (verdict.kind) {
    case OfferVerdict::Kind::kRefused:
      return {false, verdict.why};
    case OfferVerdict::Kind::kCatchUp:
      return CatchUpFromPeer(*own, offered.home_gen, verdict.from, verdict.to);
    case OfferVerdict::Kind::kNewMaster:
      break;
  }
  if (!TakeOverMaster(own, *opened)) return {false, kOfferAdoptFailed};
  return {true, ""};
}

std::pair<bool, std::string> HomeKeys::CatchUpFromPeer(const vsync::Keyring& own, uint16_t theirs,
                                                       uint16_t from, uint16_t to) {
  const base::Key32 master = *own.Master();
  GenerationKeys keys;
  for (int gen = from + 1; gen <= to; ++gen) {
    keys[uint16_t(gen)] = vsync::ScopeDerive("tavry", uint16_t(gen), master, own.HomeScope());
  }
  // One write for all of them: a hundred generations cost what one does.
  if (base::Result<void> took = TakeUpHomeGenerations(vault_, keys); !took.ok()) {
    return {false, fmt::format("taking up generation {} from a peer at {}: {}", from + 1, theirs,
                               took.error().Text())};
  }
  base::Logf(
      "[identity] a device of this person is at generation {} and this one was at {}: "
      "generations {}\u2013{} taken up",
      theirs, from, from + 1, to);
  AfterKeysChanged();
  return {true, ""};
}

bool HomeKeys::TakeOverMaster(const vsync::KeyringPtr& old, const vsync::KeyringPtr& next) {
  next->TakeScopesOf(*old);
  base::Result<vsync::KeyringFile> carried = next->CarryOver(old.get());
  if (!carried.ok()) {
    base::Logf("[identity] carrying this device's master into the offered keyring: {}",
               carried.error().Text());
    return false;
  }
  if (base::Result<void> written = WriteKeyringFile(vault_, *carried); !written.ok()) {
    base::Logf("[identity] writing the offered keyring: {}", written.error().Text());
    return false;
  }
  reconcile::RingDoor::Adopt(vault_, next);
  if (syncround::VaultRound* round = syncround::VaultRound::Of(vault_)) {
    round->orphans().NoteRotatedAway(*old);
  }
  ForgetStoredHomeKeys(*next);
  if (base::Result<void> resealed = ResealStore(next); !resealed.ok()) {
    base::Logf("[identity] re-sealing the store under the offered master: {}",
               resealed.error().Text());
    return false;
  }
  master_retired_said_.store(false);
  vault_.Background([this] { ResumeHomeBases(); });
  AfterKeysChanged();
  return true;
}

void HomeKeys::ForgetStoredHomeKeys(vsync::Keyring& next) {
  const std::string hidden = vault_.Root() + "/.tavry";
  base::Result<vsync::DeviceFile> device = reconcile::ReadDeviceFile(hidden);
  if (!device.ok()) return;
  const vsync::ScopeID scope = next.HomeScope();
  const uint16_t from = next.KeyGen();
  // Keys from the new master's generation on were derived from the retired master and would
  // shadow the new one's; those before it still open what was written then.
  auto change = [&](membership::HeldKeys& held) -> base::Result<bool> {
    auto it = held.find(scope);
    if (it == held.end()) return false;
    return std::erase_if(it->second.keys, [&](const auto& kv) { return kv.first >= from; }) > 0;
  };
  base::Result<membership::HeldKeys> held =
      membership::SharedScopeKeysFile(hidden)->Update(*device, change);
  if (!held.ok()) {
    base::Logf("[identity] forgetting the retired master's home keys: {}", held.error().Text());
    return;
  }
  if (auto it = held->find(scope); it != held->end()) next.SetHomeKeys(it->second);
}

void HomeKeys::AfterKeysChanged() {
  vault_.Background([this] {
    if (syncround::VaultRound* round = syncround::VaultRound::Of(vault_)) {
      round->ReregisterAtTheNode();
    }
  });
}

void HomeKeys::RecoverSoon() {
  syncround::VaultRound* round = syncround::VaultRound::Of(vault_);
  const std::string address = vault_.sync().RecoverySnapshot().address;
  if (round == nullptr || address.empty()) return;
  if (!recovery_pace_.Due(vault_.sync().clock().Now()) || recovering_.exchange(true)) return;
  vault_.Background([this, round, address] {
    const bool adopted = round->RecoverKeyringViaCloud(address, /*in_round=*/false);
    recovery_pace_.Ran(adopted, vault_.sync().clock().Now());
    recovering_.store(false);
    if (adopted) (void)vault_.sync().rounds().SyncAllFor(kRecoveredRound, false);
  });
}

}  // namespace tavry::keygen
