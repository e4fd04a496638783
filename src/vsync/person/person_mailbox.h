// A device's person mailbox slot ("PMB1"): for each of the person's other devices, the person set
// sealed to it. Big-endian: "PMB1", version 1, the entry count (2 bytes), then each entry's
// device id (16 bytes), the length of its sealed set (4 bytes) and the sealed set.
//
//   TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> slot, EncodeMailbox(entries));
//   TAVRY_ASSIGN_OR_RETURN(std::vector<MailboxEntry> read, DecodeMailbox(slot));
//
// Thread safety: pure functions.
#ifndef TAVRY_VSYNC_PERSON_PERSON_MAILBOX_H_
#define TAVRY_VSYNC_PERSON_PERSON_MAILBOX_H_

#include <cstdint>
#include <vector>

#include "base/crypto.h"
#include "base/error.h"
#include "base/result.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

inline const base::Error ErrNotMailbox = base::Error::New("vsync: not a person mailbox slot");
inline const base::Error ErrNewerMailbox =
    base::Error::New("vsync: a person mailbox slot from a newer build");
inline const base::Error ErrMailboxTooLarge =
    base::Error::New("vsync: too many entries for a person mailbox slot");
// Slots above this size are refused before any work.
inline constexpr size_t kMaxMailboxSlot = 1 << 20;

struct MailboxEntry {
  DeviceID to{};
  std::vector<uint8_t> sealed;  // SealPersonSet to `to`
  friend bool operator==(const MailboxEntry&, const MailboxEntry&) = default;
};

// ErrMailboxTooLarge above 65,535 entries or for an entry of 4 GiB or more, which the counts
// cannot carry.
base::Result<std::vector<uint8_t>> EncodeMailbox(const std::vector<MailboxEntry>& entries);
// The entries in order; bytes after the last are ignored. ErrNotMailbox for input over
// kMaxMailboxSlot, under 7 bytes, without "PMB1" or with an entry cut short; ErrNewerMailbox for a
// version above 1.
base::Result<std::vector<MailboxEntry>> DecodeMailbox(base::ByteSpan slot);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_PERSON_PERSON_MAILBOX_H_
