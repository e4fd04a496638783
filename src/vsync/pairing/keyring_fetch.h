// Keyring fetch: a device of a vault asks another device of the same vault for its keyring file.
// Ask and answer are NaCl boxes between the two devices' box keys as each side's keyring lists
// them. The ask carries a fresh 32-byte challenge that the answer repeats, so an answer recorded
// earlier cannot be played back; and an answer whose key generation is below the one held is
// refused, so no one rolls a device back past a revocation.
//
//   ask:    the asker's device id in the clear, then a box of
//           "tavry/keyring-ask/v1" 0x00 | asker id | asked id | challenge            (85 bytes)
//   answer: a box of "tavry/keyring-answer/v1" 0x00 | asker id | answerer id | challenge |
//           m (u32 big-endian) | the keyring JSON (m bytes) | zeros up to a multiple of 8,192;
//           or an empty frame when the asked device refuses
//
// Thread safety: each call runs on a connection of its own; the keyring is only read.
#ifndef TAVRY_VSYNC_PAIRING_KEYRING_FETCH_H_
#define TAVRY_VSYNC_PAIRING_KEYRING_FETCH_H_

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "base/conn.h"
#include "base/error.h"
#include "base/result.h"
#include "vsync/ids/ids.h"
#include "vsync/keys/keyring.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::vsync {

inline const base::Error ErrAskedNotListed =
    base::Error::New("vsync: the device asked is not one this keyring lists");
inline const base::Error ErrKeyringRefused =
    base::Error::New("vsync: the device asked does not serve this device a keyring");
inline const base::Error ErrKeyringAnswerUnopened =
    base::Error::New("vsync: the keyring answer does not open");
inline const base::Error ErrKeyringAnswerOlder =
    base::Error::New("vsync: the keyring answer is older than the keyring held");

inline constexpr size_t kKeyringChallengeSize = 32;
inline constexpr size_t kKeyringAskSize = 21 + 16 + 16 + kKeyringChallengeSize;
inline constexpr size_t kKeyringAnswerHeaderSize = 24 + 16 + 16 + kKeyringChallengeSize + 4;
inline constexpr size_t kKeyringAnswerBlock = 8192;

// An ask that checked out.
struct KeyringAsker {
  DeviceID id{};
  PubKey pub{};
  std::array<uint8_t, kKeyringChallengeSize> challenge{};
};

// Asks `asked` for its keyring file and gives it. ErrAskedNotListed (before anything is written)
// when the own keyring file does not list `asked` or it is this device; ErrKeyringRefused for an
// empty answer; ErrKeyringAnswerUnopened for an answer that does not open or names other devices
// or another challenge; ErrKeyringAnswerOlder for a file whose key generation is below the own;
// the JSON's decoding error; the frames' and the connection's errors.
base::Result<KeyringFile> FetchKeyring(base::Conn& conn, const Keyring& keyring,
                                       const DeviceID& asked);

// Whether a device the keyring file still lists is refused all the same: the file trails the
// vault's membership until the ring that drops a revoked device arrives.
using KeyringRefusal = std::function<bool(const DeviceID&)>;

// Answers one ask with the own keyring file (marked not resealed, its home generation the larger
// of its key generation and the home keys'). An ask that does not check out, or whose asker
// `refused` names (null: none), gets an empty frame and no log line. Gives the error of reading
// or writing.
base::Result<void> ServeKeyring(base::Conn& conn, const Keyring& keyring,
                                const KeyringRefusal& refused = nullptr);

// The asker of an ask frame's payload: a device the own keyring file lists other than this one,
// whose box opens to exactly the ask naming it and this device. Nothing otherwise.
std::optional<KeyringAsker> CheckKeyringAsk(const Keyring& keyring, base::ByteSpan payload);

// The size of an answer's plaintext for a keyring JSON of `json_size` bytes.
size_t KeyringAnswerSize(size_t json_size);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_PAIRING_KEYRING_FETCH_H_
