// A recovered device's word to the person's devices that do not know it yet ("PAN1"). Recovery
// gives the phrase a new writer and keeps the one before; a device that has not heard of the
// recovery still holds that earlier writer, so the recovered device leaves its mailbox body, with
// its own record, at the slot of the earlier writer's key, signed by it. Only a holder of the
// words or a live device of the person knows that writer: a device revoked earlier was rotated
// out of it. Big-endian: "PAN1", version 1, the writer's Ed25519 signature (64 bytes) over
// "tavry/person-announce/v1" and all that follows it, the length of the sender's encoded record
// (4 bytes), the record, and the mailbox body (person_mailbox.h).
//
//   TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> body, EncodeAnnouncement(said, prev_writer_key));
//   TAVRY_ASSIGN_OR_RETURN(Announcement heard, DecodeAnnouncement(body, writer_pub));
//
// Thread safety: pure functions.
#ifndef TAVRY_VSYNC_PERSON_PERSON_ANNOUNCE_H_
#define TAVRY_VSYNC_PERSON_PERSON_ANNOUNCE_H_

#include <vector>

#include "base/crypto.h"
#include "base/error.h"
#include "base/result.h"
#include "vsync/person/person_mailbox.h"
#include "vsync/person/person_records.h"

namespace tavry::vsync {

inline const base::Error ErrNotAnnouncement =
    base::Error::New("vsync: not a recovered device's announcement");
inline const base::Error ErrNewerAnnouncement =
    base::Error::New("vsync: a recovered device's announcement from a newer build");
inline const base::Error ErrAnnouncementUnsigned =
    base::Error::New("vsync: a recovered device's announcement not signed by the phrase's writer");

struct Announcement {
  PersonDevice sender;                // the recovered device's own record
  std::vector<MailboxEntry> entries;  // its person set sealed to each other device
};

// Signed by `writer` (an Ed25519 private key, seed then public half). EncodeMailbox's errors.
base::Result<std::vector<uint8_t>> EncodeAnnouncement(const Announcement& said,
                                                      const base::SecretArray<64>& writer);
// The announcement once its signature verifies under `writer_pub`. ErrNotAnnouncement for input
// over kMaxMailboxSlot, without "PAN1", cut short or whose parts do not decode;
// ErrNewerAnnouncement for a version above 1; ErrAnnouncementUnsigned for a bad signature.
base::Result<Announcement> DecodeAnnouncement(base::ByteSpan body, base::ByteSpan writer_pub);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_PERSON_PERSON_ANNOUNCE_H_
