// The person hello: what one of the person's devices tells the others on a live home-scope
// session. The frame is 0x50, the sender's person-device id, a count n (1 to 255) and n entries
// back to back, each the recipient's person-device id, a 24-byte random nonce, the box length L
// (u32, big-endian) and an L-byte NaCl box (crypto_box_easy) of the encoded PersonHello from the
// sender's person-level box key to the recipient's.
//
//   HelloFrameWriter out(self.device_id, max_bytes);
//   for (...) if (!out.Add(peer.id, peer.box_pub, encoded, self.priv)) break;   // full
//   std::vector<uint8_t> frame = out.Take();                                    // empty: none
//
//   std::optional<DeviceID> sender = HelloSender(frame);
//   std::optional<base::ByteSpan> mine = FindHelloEntry(frame, own_id);
//   std::optional<PersonHello> hello = OpenHelloEntry(*mine, *sender, sender_box, own_priv);
//
// Thread safety: plain values and pure functions (sealing draws fresh nonces).
#ifndef TAVRY_VSYNC_PERSON_PERSON_HELLO_H_
#define TAVRY_VSYNC_PERSON_PERSON_HELLO_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/crypto.h"
#include "gob/bind.h"
#include "vsync/ids/ids.h"
#include "vsync/person/person_records.h"

namespace tavry::vsync {

inline constexpr uint8_t kHelloTag = 0x50;  // "P"
inline constexpr size_t kHelloHeadSize = 18;
inline constexpr size_t kHelloEntryHeadSize = 44;
inline constexpr size_t kMaxHelloEntries = 255;

// What one recipient is told, sealed to it alone.
struct PersonHello {
  PersonDevice device;  // the sender's own record
  gob::Bytes set;       // the person set sealed to the recipient; empty when sealing failed

  static const gob::Record<PersonHello>& Gob();
  friend bool operator==(const PersonHello&, const PersonHello&) = default;
};

class HelloFrameWriter {
 public:
  // A frame from `sender` that never grows past `max_bytes`.
  HelloFrameWriter(const DeviceID& sender, size_t max_bytes);

  // Whether an entry of `plain` bytes still fits (in size and in count).
  bool Fits(size_t plain) const;
  // Seals `plain` to `to` (box key `to_box`) from `own_priv` and appends the entry; false, with
  // nothing appended, when it does not fit.
  bool Add(const DeviceID& to, const PubKey& to_box, base::ByteSpan plain,
           const base::Key32& own_priv);
  size_t count() const { return count_; }
  // The frame; empty when no entry was added.
  std::vector<uint8_t> Take();

 private:
  std::vector<uint8_t> frame_;
  size_t max_bytes_;
  size_t count_ = 0;
};

// The sender named by a frame of at least 18 bytes whose first byte is 0x50; else nothing.
std::optional<DeviceID> HelloSender(base::ByteSpan frame);

// The entry addressed to `self` (from its nonce to the end of its box): walks at most n entries
// while an entry head remains, passing over entries for others. Nothing when the frame has no
// head, an entry claims more bytes than remain, or no entry is for `self`. Allocates nothing.
std::optional<base::ByteSpan> FindHelloEntry(base::ByteSpan frame, const DeviceID& self);

// The hello an entry of FindHelloEntry holds, opened from `sender_box` to `own_priv`; nothing
// when it does not open or decode, or its device is not `sender`.
std::optional<PersonHello> OpenHelloEntry(base::ByteSpan entry, const DeviceID& sender,
                                          const PubKey& sender_box, const base::Key32& own_priv);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_PERSON_PERSON_HELLO_H_
