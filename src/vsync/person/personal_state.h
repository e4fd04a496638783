// What a person has seen, cleared and dismissed in one vault, shared by all the person's devices:
// each device merges what the others send, prunes what is old, and exchanges the state sealed
// ("PST1") under a key only the person's devices hold (the vault entry's personal key).
//
//   PersonalChange change = stored.Merge(arrived);
//   if (change.Any()) save_and_spread(stored);
//   TAVRY_ASSIGN_OR_RETURN(auto sealed, SealPersonal(stored.Since(last_send), key, vault, self));
//
// Thread safety: plain values; Merge and Prune change the state they are called on, under the
// caller's lock.
#ifndef TAVRY_VSYNC_PERSON_PERSONAL_STATE_H_
#define TAVRY_VSYNC_PERSON_PERSONAL_STATE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto.h"
#include "base/error.h"
#include "base/result.h"
#include "base/secret.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

inline const base::Error ErrNotPersonalState =
    base::Error::New("vsync: not this person's state for this vault");
// Sealed states above this size are refused before any work.
inline constexpr size_t kMaxPersonalSlot = 1 << 20;
// 90 days: marks and undone dismissals older than this are pruned.
inline constexpr int64_t kPersonalKeepMs = 7'776'000'000;

struct SeenMark {
  std::string version;  // "v": the version seen, as the caller names it
  int64_t through = 0;  // "t": the note's change time seen up to
  int64_t at = 0;       // "at": when the mark was made
  friend bool operator==(const SeenMark&, const SeenMark&) = default;
};

struct Clear {
  int64_t through = 0;  // "t": the cleared notice's change time
  int64_t at = 0;       // "at"
  friend bool operator==(const Clear&, const Clear&) = default;
};

// An undone dismissal stays as a marker so that merges carry the undoing.
struct Dismissal {
  int64_t at = 0;     // "at": when dismissed or undone
  bool gone = false;  // "g": undone
  friend bool operator==(const Dismissal&, const Dismissal&) = default;
};

// The keys each merge changed, in byte order.
struct PersonalChange {
  std::vector<std::string> seen, folders, cleared, dismissed;
  bool all_cleared = false;

  bool Any() const;
  friend bool operator==(const PersonalChange&, const PersonalChange&) = default;
};

struct PersonalState {
  std::map<std::string, SeenMark> seen;        // "s": by note id, 32 lower-case hex digits
  std::map<std::string, int64_t> folders;      // "f": when each folder was last looked at
  std::map<std::string, Clear> cleared;        // "c": "note:" and a note id, or a notice's key
  int64_t all_cleared_at = 0;                  // "a"
  std::map<std::string, Dismissal> dismissed;  // "d": two note ids, the lower first, ":" between

  bool Empty() const;
  // Takes every arriving entry that is newer by its own rule; reports the keys taken.
  PersonalChange Merge(const PersonalState& other);
  // What changed after `t` (Unix ms).
  PersonalState Since(int64_t t) const;
  // Drops what is older than 90 days before `now` and, with `gone`, what names a note that is
  // gone (given its 32-digit id). Clears at or before `all_cleared_at` go whatever their age; a
  // dismissal that is not undone never expires by age.
  void Prune(int64_t now, const std::function<bool(std::string_view)>& gone = nullptr);

  friend bool operator==(const PersonalState&, const PersonalState&) = default;
};

// The JSON object; each member is left out when empty.
base::Result<std::string> PersonalStateJson(const PersonalState& state);
base::Result<PersonalState> ParsePersonalState(std::string_view json);

// The slot's Ed25519 private key: its seed is HMAC(personal key, "tavry/personal-slot", vault,
// device).
base::SecretArray<64> PersonalSlotKey(const base::Key32& personal_key, const VaultID& vault,
                                      const DeviceID& device);
// "PST1", a nonce, then the state's JSON, raw DEFLATE at level 9, sealed with XChaCha20-Poly1305
// under HMAC(personal key, "tavry/personal-seal") with "PST1", `vault` and `device` as
// associated data.
base::Result<std::vector<uint8_t>> SealPersonal(const PersonalState& state,
                                                const base::Key32& personal_key,
                                                const VaultID& vault, const DeviceID& device);
// ErrNotPersonalState for input over kMaxPersonalSlot, another key, vault or device, damaged
// bytes, more than 16 MiB of text or text that does not parse.
base::Result<PersonalState> OpenPersonal(base::ByteSpan sealed, const base::Key32& personal_key,
                                         const VaultID& vault, const DeviceID& device);

// The signature of a slot put: Ed25519 over "tavry/person-recovery/put", `at` as 8 bytes
// big-endian and SHA-256 of `payload`.
std::array<uint8_t, 64> SignSlotPut(const base::SecretArray<64>& slot_key, int64_t at,
                                    base::ByteSpan payload);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_PERSON_PERSONAL_STATE_H_
