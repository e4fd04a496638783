// Keyring recovery through the node: the vault's recovery rendezvous follows from its id alone,
// so a device that missed a key rotation still finds its other devices there.
#include <algorithm>
#include <set>

#include "base/context.h"
#include "base/log.h"
#include "reconcile/coordinator/key_work.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/apart.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "syncround/vault_round.h"
#include "vlog/vlog.h"
#include "vsync/ids/note_ids.h"
#include "vsync/pairing/keyring_fetch.h"

namespace tavry::syncround {
namespace {

constexpr auto kFetchDeadline = std::chrono::seconds(30);

}  // namespace

// Hands the offered keyring to the vault's KeyWork part, which decides whether to take it. A vault
// without that part adopts nothing and gives the fixed reason; the caller logs the second value
// when the first is false.
std::pair<bool, std::string> VaultRound::TryAdoptKeyringWhy(const vsync::KeyringFile& file,
                                                            const vsync::DeviceID& by,
                                                            bool in_round) {
  reconcile::KeyWork* keys = vault_.Find<reconcile::KeyWork>();
  if (keys == nullptr) return {false, kNoRotatedKeyring};
  return keys->TakeOfferedKeyring(file, by, in_round);
}

// Records how this vault's key generation stands against the one `device` offered. An unreadable
// home manifest does not stop this: the device entry is then looked up in a null document. For
// example, ours 0 against theirs 3 is recorded as this device being behind.
void VaultRound::JudgeApart(uint16_t their_gen, const vsync::DeviceID& device) {
  const uint16_t ours = vault_.sync().CurrentKeyring()->File().key_gen;
  auto home = vault_.records().PeekManifest();
  const reconcile::ManifestEntry peer =
      reconcile::ManifestDevice(home.ok() ? home->get() : nullptr, device);
  rounds_.state().NoteApart(reconcile::JudgeApart(ours, their_gen, peer),
                            vault_.sync().clock().Now(), device);
}

bool VaultRound::RecoverKeyringViaCloud(const std::string& address, bool in_round) {
  // Counted before the lookup, so attempts that fail or find nobody count as well.
  ++recoveries_;
  const reconcile::NodeSync::NodeSnapshot snap = vault_.sync().RecoverySnapshot();
  auto present = links_.links().CloudLookup(address, snap.id, snap.device, links_.Stopping());
  if (!present.ok()) {
    base::Logf("[sync] keyring recovery: asking the recovery rendezvous: {}",
               present.error().Text());
    return false;
  }
  std::vector<vsync::DeviceID> devices;
  for (const cloudproto::PeerInfo& p : *present) {
    // The answer can include this device itself and can name a device more than once; asking twice
    // would only repeat the same fetch. An answer of self, B, C, B leaves B, C, in the order first
    // seen.
    if (p.device != snap.device &&
        std::find(devices.begin(), devices.end(), p.device) == devices.end()) {
      devices.push_back(p.device);
    }
  }
  if (devices.empty()) {
    // The exchange returns the old flag, so the first empty answer goes to the normal log and
    // later ones only to the debug log.
    if (!recovery_empty_said_.exchange(true)) {
      base::Log("[sync] keyring recovery: nobody at the recovery rendezvous");
    } else {
      vlog::Debugf("[sync] keyring recovery: nobody at the recovery rendezvous");
    }
    return false;
  }
  // Every candidate is checked against this one keyring. The loop ends at the first adoption, so
  // it does not go on asking with a keyring that has just been replaced.
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  for (const vsync::DeviceID& device : devices) {
    // Each device can take up to the full fetch deadline, so a closing vault must be noticed
    // between devices too.
    if (stopped_) return false;
    if (TryDeviceForKeyring(snap.id, *ring, device, in_round)) return true;
  }
  return false;
}

bool VaultRound::TryDeviceForKeyring(const vsync::Hash32& rendezvous, const vsync::Keyring& ring,
                                     const vsync::DeviceID& device, bool in_round) {
  const std::string shown = vsync::ShortHex(device);
  // Being present at the rendezvous is not enough: the device must be in our own keyring and not
  // be revoked, and this is settled before a stream to it is opened.
  if (!KeyringLists(ring, device) || Revoked(device)) {
    vlog::Debugf("[sync] keyring recovery: device {} is not one this keyring lists", shown);
    return false;
  }
  // Declared ahead of the stop guard below, which captures it by reference, so the guard is
  // destroyed first.
  std::shared_ptr<cloudmux::Stream> stream = links_.StreamAt(rendezvous, device);
  if (stream == nullptr) {
    base::Logf("[sync] keyring recovery: device {} holds no connection at the node", shown);
    return false;
  }
  // A device that takes the stream and never answers holds this up for 30 s at most, or until the
  // vault closes.
  base::OnStop cut_short(links_.Stopping(), [&stream] { (void)stream->Close(); });
  // One fixed point in time bounds the request and the whole reply together; a device that answers
  // in small pieces does not gain time with each read.
  const auto deadline = std::chrono::steady_clock::now() + kFetchDeadline;
  stream->SetReadDeadline(deadline);
  stream->SetWriteDeadline(deadline);
  const char code = 'R';
  if (!stream->Write(std::string_view(&code, 1)).ok()) {
    (void)stream->Close();
    return false;
  }
  base::Result<vsync::KeyringFile> fetched = vsync::FetchKeyring(*stream, ring, device);
  (void)stream->Close();
  if (!fetched.ok()) {
    base::Logf("[sync] keyring recovery: fetching from device {}: {}", shown,
               fetched.error().Text());
    return false;
  }
  // A successful fetch is only an offer. The stream is already closed here, so the decision does
  // not keep the other device waiting.
  const auto [adopted, why] = TryAdoptKeyringWhy(*fetched, device, in_round);
  if (adopted) {
    base::Log("[sync] adopted a rotated keyring via cloud recovery");
    rounds_.state().NoteApart(std::nullopt, vault_.sync().clock().Now(), device);
    return true;
  }
  // A refused keyring still tells which generation the other device holds, so the difference is
  // recorded even though our own keyring stays as it was.
  JudgeApart(fetched->key_gen, device);
  base::Logf("[sync] keyring recovery: device {}'s keyring (generation {}) not adopted: {}", shown,
             fetched->key_gen, why);
  return false;
}

}  // namespace tavry::syncround
