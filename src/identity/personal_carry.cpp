/*
 * Carries one vault's sealed personal state between the person's devices, over live sessions and
 * through slots stored at the vault's node. Schedule arms two timers that hand over to SendLive
 * and WriteSlot as background tasks; Round writes this device's slot and then reads the others';
 * Receive takes in a live message. Both ways use the one personal key that PersonalKey finds in
 * the person set or has created there. The armed flags, the sent mark and the written digests
 * share one mutex, which is released before a source function is called.
 */
#include "identity/personal_carry.h"

#include <algorithm>
#include <utility>

#include "base/crypto.h"
#include "base/log.h"
#include "base/sha256.h"
#include "vlog/vlog.h"
#include "vsync/person/recovery_keys.h"

namespace tavry::identity {

namespace cp = tavry::cloudproto;

namespace {

constexpr std::string_view kWriting = "writing this device's personal state";
constexpr std::string_view kReading = "reading the person's state";
// 17 bytes; Receive refuses a message of that size or less, since nothing sealed would follow the
// header.
constexpr size_t kHeader = 1 + 16;  // the tag and the sender's person device id

// The person's unrevoked devices other than `self` that run `vault`, in set order.
std::vector<const vsync::PersonDevice*> OthersIn(const vsync::PersonSet& set,
                                                 const vsync::DeviceID& self,
                                                 const vsync::VaultID& vault) {
  // The pointers lead into `set`, so the caller must keep that set alive while using them; Place
  // does so through its shared pointer.
  std::vector<const vsync::PersonDevice*> out;
  for (const vsync::PersonDevice& d : set.devices) {
    if (d.id == self || d.revoked_at != 0) continue;
    const bool runs = std::any_of(d.in_vaults.begin(), d.in_vaults.end(),
                                  [&](const vsync::VaultDevice& in) { return in.vault == vault; });
    if (runs) out.push_back(&d);
  }
  return out;
}

// Wider than OthersIn: the other device need not be recorded as running this vault.
bool AnyOtherLive(const vsync::PersonSet& set, const vsync::DeviceID& self) {
  return std::any_of(set.devices.begin(), set.devices.end(), [&](const vsync::PersonDevice& d) {
    return d.id != self && d.revoked_at == 0;
  });
}

// Whether `d` is the device of the person that runs this vault as `peer`.
bool RunsAs(const vsync::PersonDevice& d, const vsync::VaultID& vault,
            const vsync::DeviceID& peer) {
  return std::any_of(d.in_vaults.begin(), d.in_vaults.end(), [&](const vsync::VaultDevice& in) {
    return in.vault == vault && in.device == peer;
  });
}

// The second half of the 64-byte slot key, bytes 32 to 63, is its public key.
vsync::PubKey SlotPub(const base::SecretArray<64>& slot) {
  vsync::PubKey pub{};
  std::copy(slot.begin() + 32, slot.end(), pub.begin());
  return pub;
}

template <typename Map, typename Time>
void Newest(const Map& entries, int64_t& newest, Time time) {
  for (const auto& [key, value] : entries) newest = std::max(newest, time(value));
}

}  // namespace

int64_t NextSlotStamp(int64_t now_ms) {
  static base::Mutex mu;
  static int64_t last ABSL_GUARDED_BY(mu) = 0;
  base::MutexLock lock(mu);
  // With last at 1000, a clock reading of 1000 gives 1001, and a clock set back to 900 then gives
  // 1002.
  last = now_ms > last ? now_ms : last + 1;
  return last;
}

// Keeps the leading zero bytes of `old`, draws the first non-zero byte below its old value and
// leaves the rest random. That byte alone settles the order, so the later bytes may be larger than
// the old ones. For an old key starting 00 05, the new one starts 00 followed by a byte from 0 to
// 4.
base::Key32 PersonalKeyBelow(const base::Key32& old) {
  size_t first = 0;
  while (first < old.size() && old[first] == 0) ++first;
  // No key sorts below all zeros, and going on would index past the end.
  if (first == old.size()) return old;
  base::Key32 fresh;
  base::RandomBytes(fresh.mutable_span());
  for (size_t i = 0; i < first; ++i) fresh[i] = 0;
  // Uniform below old[first]: draws past the largest multiple of it are drawn again.
  const unsigned bound = old[first];
  // For a bound of 5, 256 % 5 is 1 and the limit is 255: a draw of 255 is repeated, and 0 to 254
  // fall evenly on 0 to 4. A bound of 1 gives a limit of 256, so no draw is repeated and the byte
  // becomes 0.
  const unsigned limit = 256 - 256 % bound;
  uint8_t draw = fresh[first];
  while (draw >= limit) base::RandomBytes(std::span<uint8_t>(&draw, 1));
  fresh[first] = static_cast<uint8_t>(draw % bound);
  return fresh;
}

bool RenewPersonalKeys(vsync::PersonSet& set) {
  bool renewed = false;
  for (vsync::VaultEntry& v : set.vaults) {
    // Renewal replaces keys but does not create them; an entry without one gets its key from
    // PersonalKey when first needed.
    if (!v.personal_key) continue;
    v.personal_key = PersonalKeyBelow(*v.personal_key);
    renewed = true;
  }
  return renewed;
}

int64_t NewestPersonalTime(const vsync::PersonalState& state) {
  int64_t newest = state.all_cleared_at;
  Newest(state.seen, newest, [](const vsync::SeenMark& m) { return m.at; });
  Newest(state.folders, newest, [](int64_t at) { return at; });
  Newest(state.cleared, newest, [](const vsync::Clear& c) { return c.at; });
  Newest(state.dismissed, newest, [](const vsync::Dismissal& d) { return d.at; });
  return newest;
}

void PersonalCarry::Schedule() {
  bool live = false, slot = false;
  {
    base::MutexLock lock(mu_);
    // exchange returns the earlier value, so just the caller that found the timer unarmed starts
    // it.
    live = !std::exchange(live_armed_, true);
    slot = !std::exchange(slot_armed_, true);
  }
  if (live) {
    src_.after(kPersonalLiveDelay, [this] {
      {
        base::MutexLock lock(mu_);
        // Cleared before the send starts, so a change recorded while sending arms a new timer
        // instead of being lost.
        live_armed_ = false;
      }
      src_.background([this] { SendLive(); });
    });
  }
  if (slot) {
    src_.after(kPersonalSlotDelay, [this] {
      {
        base::MutexLock lock(mu_);
        slot_armed_ = false;
      }
      src_.background([this] { WriteSlot(); });
    });
  }
}

std::optional<base::Key32> PersonalCarry::PersonalKey(bool create) {
  base::Result<PersonalSources::SetPtr> set = src_.person_set();
  if (!set.ok()) return std::nullopt;
  const vsync::VaultEntry* entry = (*set)->Vault(src_.vault);
  if (entry != nullptr && entry->personal_key) return *entry->personal_key;
  // A key has to live in the vault's entry, so without an entry none is offered.
  if (!create || entry == nullptr) return std::nullopt;
  base::Key32 fresh;
  base::RandomBytes(fresh.mutable_span());
  base::Result<PersonalSources::SetPtr> after = src_.offer_key(fresh);
  if (!after.ok()) return std::nullopt;
  // Another device's key, when its set arrived first, stands.
  entry = (*after)->Vault(src_.vault);
  if (entry == nullptr || !entry->personal_key) return std::nullopt;
  return *entry->personal_key;
}

std::optional<PersonalCarry::Place> PersonalCarry::PlaceOf(bool create) {
  std::optional<base::Key32> key = PersonalKey(create);
  if (!key) return std::nullopt;
  // Read again because PersonalKey may just have changed the set. The returned Place holds this
  // snapshot, which keeps its entry pointer valid.
  base::Result<PersonalSources::SetPtr> set = src_.person_set();
  if (!set.ok()) return std::nullopt;
  const vsync::VaultEntry* entry = (*set)->Vault(src_.vault);
  if (entry == nullptr || entry->node.empty()) return std::nullopt;
  return Place{*set, entry, *key};
}

bool PersonalCarry::WriteSlot() {
  std::optional<Place> place = PlaceOf(true);
  // With no other unrevoked device running this vault, nobody would read the slot.
  if (!place || OthersIn(*place->set, src_.self, src_.vault).empty()) return false;
  // One pruned copy feeds both the sealing and the digest, so the digest describes exactly what is
  // written.
  const vsync::PersonalState copy = src_.pruned(src_.now());
  base::Result<std::vector<uint8_t>> sealed =
      vsync::SealPersonal(copy, place->key, src_.vault, src_.self);
  base::Result<std::string> json = vsync::PersonalStateJson(copy);
  if (!sealed.ok() || !json.ok()) return false;
  // The digest covers the plain JSON and the key, so a renewed key forces a new write even when
  // the state is unchanged.
  base::Sha256 h;
  h.Update(*json);
  h.Update(place->key.span());
  const std::array<uint8_t, 32> digest = h.Final();
  const base::SecretArray<64> slot = vsync::PersonalSlotKey(place->key, src_.vault, src_.self);
  const vsync::PubKey address = vsync::RecoveryAddress(SlotPub(slot));
  // Includes the node, so a vault that moves to another node is written there even if its state
  // stayed the same.
  const std::string published = place->entry->node + "|" + base::Hex(address);
  {
    base::MutexLock lock(mu_);
    auto held = published_.find(published);
    if (held != published_.end() && held->second == digest) return false;
  }
  if (sealed->size() > vsync::kMaxPersonalSlot) {
    base::Logf(
        "[personal] the personal state would be {} bytes, past the node's {}; it reaches this "
        "person's other devices only on a live session",
        sealed->size(), vsync::kMaxPersonalSlot);
    return false;
  }
  return Put(*place, published, digest, address, slot, *sealed);
}

bool PersonalCarry::Put(const Place& place, const std::string& published,
                        const std::array<uint8_t, 32>& digest, const vsync::PubKey& address,
                        const base::SecretArray<64>& slot, const std::vector<uint8_t>& sealed) {
  const vsync::PubKey pub = SlotPub(slot);
  // The signature covers the stamp as well as the sealed bytes, so a retry with another stamp has
  // to be signed anew.
  auto put = [&](int64_t at) {
    const std::array<uint8_t, 64> sig = vsync::SignSlotPut(slot, at, sealed);
    return cp::RecoveryReq{.kind = "put",
                           .address = address,
                           .pub = gob::Bytes(pub.begin(), pub.end()),
                           .at = at,
                           .blob = sealed,
                           .sig = gob::Bytes(sig.begin(), sig.end())};
  };
  const std::string& node = place.entry->node;
  const int port = static_cast<int>(place.entry->ws_port);
  cp::RecoveryReq req = put(NextSlotStamp(src_.now()));
  base::Result<cp::RecoveryResp> resp = src_.exchange(node, port, kWriting, req);
  // A clock that went back since the last write (here or in an earlier run) writes just after it.
  if (resp.ok() && resp->err == cp::kNewerWriteHeld && resp->at >= req.at) {
    // If this put was stamped 1000 and the node holds 5000, the retry is stamped at least 5001.
    // NextSlotStamp remembers it, so later writes in this process start above it too. There is one
    // retry; a second refusal ends in the error branch below.
    req = put(NextSlotStamp(resp->at + 1));
    resp = src_.exchange(node, port, kWriting, req);
  }
  if (!resp.ok()) return false;
  if (!resp->err.empty()) {
    vlog::Debugf("[personal] writing the slot at {}: {}", node, resp->err);
    return false;
  }
  base::MutexLock lock(mu_);
  // Recorded only once the node has accepted the write, so a failed one is tried again on the next
  // call.
  published_[published] = digest;
  return true;
}

bool PersonalCarry::ReadSlots() {
  // Reading creates no key: a freshly made one would lead only to slots no other device has
  // written.
  std::optional<Place> place = PlaceOf(false);
  if (!place) return false;
  const std::string& node = place->entry->node;
  const int port = static_cast<int>(place->entry->ws_port);
  bool took = false;
  for (const vsync::PersonDevice* d : OthersIn(*place->set, src_.self, src_.vault)) {
    // The slot key follows from the shared personal key and the other device's id, so its address
    // can be worked out without asking that device.
    const base::SecretArray<64> slot = vsync::PersonalSlotKey(place->key, src_.vault, d->id);
    cp::RecoveryReq req{.kind = "get", .address = vsync::RecoveryAddress(SlotPub(slot))};
    base::Result<cp::RecoveryResp> resp = src_.exchange(node, port, kReading, req);
    // Every slot here is at the same node, so a failed exchange ends the loop, while an error
    // answer or an empty slot below skips just that device.
    if (!resp.ok()) break;
    if (!resp->err.empty() || resp->blob.empty()) continue;
    base::Result<vsync::PersonalState> opened =
        vsync::OpenPersonal(resp->blob, place->key, src_.vault, d->id);
    if (opened.ok() && src_.adopt(*opened)) took = true;
  }
  return took;
}

void PersonalCarry::Round() {
  // The result is ignored on purpose of order alone: the others' slots are read whether or not
  // this one needed writing.
  WriteSlot();
  ReadSlots();
}

void PersonalCarry::SendLive() {
  std::optional<base::Key32> key = PersonalKey(true);
  if (!key) return;
  // Taken once; both the delta and the new sent mark come from this copy, so a change recorded
  // during the send is not marked as sent.
  const vsync::PersonalState state = src_.state();
  int64_t sent_at = 0;
  {
    base::MutexLock lock(mu_);
    sent_at = sent_at_;
  }
  const vsync::PersonalState delta = state.Since(sent_at);
  if (delta.Empty()) return;
  base::Result<PersonalSources::SetPtr> set = src_.person_set();
  if (!set.ok() || !AnyOtherLive(**set, src_.self)) return;
  base::Result<std::vector<uint8_t>> sealed =
      vsync::SealPersonal(delta, *key, src_.vault, src_.self);
  if (!sealed.ok()) return;
  std::string message(1, static_cast<char>(kPersonalTag));
  message.append(src_.self.begin(), src_.self.end());
  message.append(sealed->begin(), sealed->end());
  // With no live session the mark stays where it was, and the same changes are part of the next
  // delta.
  if (!src_.send_live(message)) return;
  base::MutexLock lock(mu_);
  // The maximum keeps overlapping sends from moving the mark back: if one has set 800, a slower
  // one finishing with 700 leaves it at 800.
  sent_at_ = std::max(sent_at_, NewestPersonalTime(state));
}

void PersonalCarry::Receive(base::ByteSpan message, const vsync::DeviceID& peer) {
  if (message.size() <= kHeader || message[0] != kPersonalTag || vsync::IsZero(peer)) return;
  vsync::DeviceID sender{};
  std::copy(message.begin() + 1, message.begin() + kHeader, sender.begin());
  if (sender == src_.self) return;
  base::Result<PersonalSources::SetPtr> set = src_.person_set();
  if (!set.ok()) return;
  const vsync::PersonDevice* d = (*set)->Device(sender);
  // Ties the sender id claimed in the message to the session: the claimed device must list `peer`
  // as its device in this vault.
  if (d == nullptr || d->revoked_at != 0 || !RunsAs(*d, src_.vault, peer)) return;
  // No key is created here, since a new one could not open what was sealed under another.
  std::optional<base::Key32> key = PersonalKey(false);
  if (!key) return;
  base::Result<vsync::PersonalState> opened =
      vsync::OpenPersonal(message.subspan(kHeader), *key, src_.vault, sender);
  if (opened.ok()) src_.adopt(*opened);
}

}  // namespace tavry::identity
