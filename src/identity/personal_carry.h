// Carries this person's reading state of one vault (what they saw, cleared and dismissed) to
// their other devices, two ways. Live: 3 s after a change, what changed since the last live send
// goes to every live session on the vault's home scope. Stored: 30 s after a change, and at every
// round of the person mailbox, the whole state goes to this device's slot at the vault's node,
// and the slots of the person's other devices there are read and adopted. Both carry the state
// sealed ("PST1") under the vault entry's personal key, which only the person's devices hold.
//
//   PersonalCarry carry(sources);   // what it reads and reaches of the vault, all injected
//   carry.Schedule();               // after a recorded change
//   carry.Round();                  // the slot written where needed, the others' slots read
//   carry.Receive(bytes, session->PeerDevice());
//
// A live message is 'P', the sender's 16-byte person device id, then the sealed state. It is
// taken only from a live device of the person whose device in this vault is the session's
// authenticated peer: any holder of the personal key, a revoked device too, could otherwise
// speak as another. Whatever is refused (malformed, from another person or device, sealed for
// another vault, person or device) is dropped without a word.
//
// A slot holds at most 1,048,576 bytes; a larger state travels only live. An unchanged state
// (the same JSON under the same key) is not written to the same node and slot twice in one
// opening.
//
// Thread safety: any thread. The lock guards the timers, the live mark and the written digests;
// it is never held while a source is called.
#ifndef TAVRY_IDENTITY_PERSONAL_CARRY_H_
#define TAVRY_IDENTITY_PERSONAL_CARRY_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "base/secret.h"
#include "cloudproto/recovery_records.h"
#include "vsync/ids/ids.h"
#include "vsync/person/person_set.h"
#include "vsync/person/personal_state.h"

namespace tavry::identity {

inline constexpr std::chrono::seconds kPersonalLiveDelay{3};
inline constexpr std::chrono::seconds kPersonalSlotDelay{30};
inline constexpr uint8_t kPersonalTag = 'P';

// The next slot stamp of this process: `now_ms`, or one past the last stamp when that is not
// later, so that stamps strictly rise however fast writes follow each other.
int64_t NextSlotStamp(int64_t now_ms);

// A fresh random personal key that sorts below `old` bytewise (an all-zero `old` is returned as
// it is). Merging person sets keeps the lower of two keys, so a replacement drawn below the key
// it replaces wins on every device the set reaches, while a device still holding the old key
// cannot bring it back. Each replacement costs about a bit and a half of the key's 256.
base::Key32 PersonalKeyBelow(const base::Key32& old);
// Gives every vault entry that has a personal key a replacement below it: a revoked device must
// no longer derive the slots and seal the states of the person's other devices. Whether any
// entry changed.
bool RenewPersonalKeys(vsync::PersonSet& set);

// The greatest time anywhere in the state; 0 for an empty one.
int64_t NewestPersonalTime(const vsync::PersonalState& state);

// What the carrying reads and reaches. Every member must be set.
struct PersonalSources {
  using SetPtr = std::shared_ptr<const vsync::PersonSet>;

  vsync::VaultID vault{};
  vsync::DeviceID self{};        // this device's person device id
  std::function<int64_t()> now;  // Unix ms
  // Runs the function once after the delay; nothing once the vault closes.
  std::function<void(std::chrono::milliseconds, std::function<void()>)> after;
  // Starts the function as a counted task of the vault; nothing once it closes.
  std::function<void(std::function<void()>)> background;
  // The person set as it stands; an error without a person or when it cannot be read.
  std::function<base::Result<SetPtr>()> person_set;
  // Sets the vault entry's personal key to `fresh` when the entry has none, publishing a saved
  // change; the set after the edit.
  std::function<base::Result<SetPtr>(const base::Key32& fresh)> offer_key;
  // One recovery exchange with a node through its rests.
  std::function<base::Result<cloudproto::RecoveryResp>(
      const std::string& node, int port, std::string_view what, const cloudproto::RecoveryReq&)>
      exchange;
  // Writes the message to every home session among the live sessions of the vault's home scope;
  // whether that scope had any live session.
  std::function<bool(std::string_view message)> send_live;
  // The merged state as it stands.
  std::function<vsync::PersonalState()> state;
  // The merged state pruned at `now` (what is old, and what names a gone note, leaves it); the
  // pruned copy.
  std::function<vsync::PersonalState(int64_t now)> pruned;
  // Merges another device's state and spreads what it took; whether it took anything.
  std::function<bool(const vsync::PersonalState&)> adopt;
};

class PersonalCarry {
 public:
  explicit PersonalCarry(PersonalSources sources) : src_(std::move(sources)) {}
  PersonalCarry(const PersonalCarry&) = delete;
  PersonalCarry& operator=(const PersonalCarry&) = delete;

  // Arms the live timer and the slot timer where not armed; changes while armed ride along.
  void Schedule();
  // The vault's personal key; with `create`, one is made when the entry has none (a race with
  // another device or vault ends with one key). Nothing without a person, a set or an entry.
  std::optional<base::Key32> PersonalKey(bool create);
  // Whether this device's slot at the vault's node was written now.
  bool WriteSlot();
  // Whether a slot of another of the person's devices brought anything new. The first exchange
  // that fails ends the reading.
  bool ReadSlots();
  // WriteSlot, then ReadSlots.
  void Round();
  // Sends what changed since the last live send to the vault's home-scope sessions.
  void SendLive();
  // One live message that arrived on a session with the vault device `peer`.
  void Receive(base::ByteSpan message, const vsync::DeviceID& peer);

 private:
  // The vault's entry and its node, with the key; nothing when any is missing.
  struct Place {
    PersonalSources::SetPtr set;
    const vsync::VaultEntry* entry = nullptr;
    base::Key32 key;
  };
  std::optional<Place> PlaceOf(bool create);
  // The slot's put, with one more just after a later write the node holds.
  bool Put(const Place& place, const std::string& published, const std::array<uint8_t, 32>& digest,
           const vsync::PubKey& address, const base::SecretArray<64>& slot,
           const std::vector<uint8_t>& sealed);

  const PersonalSources src_;

  base::Mutex mu_;
  bool live_armed_ ABSL_GUARDED_BY(mu_) = false;
  bool slot_armed_ ABSL_GUARDED_BY(mu_) = false;
  int64_t sent_at_ ABSL_GUARDED_BY(mu_) = 0;  // the newest entry time sent live, Unix ms
  // node "|" slot address in hex: the digest of the state last written there
  std::map<std::string, std::array<uint8_t, 32>> published_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_PERSONAL_CARRY_H_
