/*
 * Builds and reads the signed message by which a recovered device makes itself known. Encoding
 * joins the sender's record and the mailbox body, signs them under a label, and puts magic,
 * version and signature in front. Decoding goes the other way and checks size, magic, version and
 * signature before it parses the signed part, so the record and mailbox decoders see only bytes
 * the writer signed.
 */
#include "vsync/person/person_announce.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "gob/bind.h"

namespace tavry::vsync {
namespace {

constexpr std::string_view kMagic = "PAN1";
constexpr std::string_view kLabel = "tavry/person-announce/v1";
constexpr uint8_t kVersion = 1;
// The signature follows 4 bytes of magic and 1 of version, and the signed part begins at 5 + 64 =
// 69.
constexpr size_t kSigAt = 5;
constexpr size_t kSignedAt = kSigAt + 64;

// Signing and verifying both build their input here, so the two cannot drift apart. The label
// keeps a signature made for another purpose from passing as one of these.
std::vector<uint8_t> Signed(base::ByteSpan rest) {
  return base::Concat({base::Bytes(kLabel), rest});
}

}  // namespace

base::Result<std::vector<uint8_t>> EncodeAnnouncement(const Announcement& said,
                                                      const base::SecretArray<64>& writer) {
  TAVRY_ASSIGN_OR_RETURN(std::string sender, gob::EncodeRecord(said.sender));
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> mailbox, EncodeMailbox(said.entries));
  // Only the record carries a length; the mailbox body runs to the end.
  const std::vector<uint8_t> rest = base::Concat(
      {base::BigEndian32(static_cast<uint32_t>(sender.size())), base::Bytes(sender), mailbox});
  const std::array<uint8_t, 64> sig = base::Ed25519Sign(writer.span(), Signed(rest));
  const uint8_t version = kVersion;
  return base::Concat({base::Bytes(kMagic), base::ByteSpan(&version, 1), sig, rest});
}

base::Result<Announcement> DecodeAnnouncement(base::ByteSpan body, base::ByteSpan writer_pub) {
  // The shortest input let through is 69 + 4 = 73 bytes, which makes the reads of the magic,
  // version, signature and length below stay in bounds. The size tests must come first, as
  // std::equal does not check the length of `body`.
  if (body.size() > kMaxMailboxSlot || body.size() < kSignedAt + 4 ||
      !std::equal(kMagic.begin(), kMagic.end(), body.begin())) {
    return ErrNotAnnouncement;
  }
  // Tested before the signature, so that a newer layout is reported as newer and not as badly
  // signed.
  if (body[4] > kVersion) return ErrNewerAnnouncement;
  const base::ByteSpan rest = body.subspan(kSignedAt);
  if (!base::Ed25519Verify(writer_pub, Signed(rest), body.subspan(kSigAt, 64))) {
    return ErrAnnouncementUnsigned;
  }
  const size_t length = base::ReadBigEndian32(rest);
  // Subtracting cannot wrap, as at least 4 bytes are present. With 20 bytes in `rest`, a length of
  // 16 passes and leaves an empty mailbox body, while 17 is refused.
  if (rest.size() - 4 < length) return ErrNotAnnouncement;
  const std::string_view sender(reinterpret_cast<const char*>(rest.data() + 4), length);
  base::Result<PersonDevice> record = gob::DecodeRecord<PersonDevice>(sender);
  if (!record.ok()) return ErrNotAnnouncement;
  base::Result<std::vector<MailboxEntry>> entries = DecodeMailbox(rest.subspan(4 + length));
  if (!entries.ok()) {
    // A mailbox from a newer build makes the whole announcement newer; its other errors mean it is
    // malformed.
    return base::Is(entries.error(), ErrNewerMailbox) ? ErrNewerAnnouncement : ErrNotAnnouncement;
  }
  return Announcement{std::move(*record), std::move(*entries)};
}

}  // namespace tavry::vsync
