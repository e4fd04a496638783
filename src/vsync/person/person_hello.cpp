/*
 * Packs one sealed message per recipient device into a single frame and gets it back out.
 * HelloFrameWriter writes a head with tag, sender and count, then one entry for each successful
 * Add, until Take hands the frame over. A receiver uses HelloSender to learn who the frame names
 * as its sender, FindHelloEntry to get its own entry, and OpenHelloEntry to decrypt that entry and
 * confirm the sender.
 */
#include "vsync/person/person_hello.h"

#include <sodium.h>

#include <algorithm>
#include <string_view>

#include "base/secret.h"
#include "vsync/person/box.h"

namespace tavry::vsync {
namespace {

constexpr size_t kTag = crypto_box_MACBYTES;

// Big-endian: bytes 0, 0, 1, 2 read as 258.
uint32_t ReadU32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

const gob::Record<PersonHello>& PersonHello::Gob() {
  static const gob::Record<PersonHello> record("personHello", "vsync.personHello",
                                               gob::Bind("Device", &PersonHello::device),
                                               gob::Bind("Set", &PersonHello::set));
  return record;
}

// The head is 18 bytes: the tag at 0, the sender at 1 to 16, and at 17 the count, which Add
// updates.
HelloFrameWriter::HelloFrameWriter(const DeviceID& sender, size_t max_bytes)
    : max_bytes_(max_bytes) {
  frame_.reserve(kHelloHeadSize);
  frame_.push_back(kHelloTag);
  frame_.insert(frame_.end(), sender.begin(), sender.end());
  frame_.push_back(0);
}

// Subtracting from max_bytes_, after the comparison, avoids a sum that could wrap. With 18 bytes
// used and a limit of 100, 82 are left; an entry costs 44 + 16 bytes beyond its plain text, so 22
// bytes of text fit and 23 do not.
bool HelloFrameWriter::Fits(size_t plain) const {
  if (count_ >= kMaxHelloEntries || plain > UINT32_MAX - kTag) return false;
  const size_t entry = kHelloEntryHeadSize + plain + kTag;
  return frame_.size() <= max_bytes_ && entry <= max_bytes_ - frame_.size();
}

bool HelloFrameWriter::Add(const DeviceID& to, const PubKey& to_box, base::ByteSpan plain,
                           const base::Key32& own_priv) {
  if (!Fits(plain.size())) return false;
  const size_t at = frame_.size();
  const size_t box = plain.size() + kTag;
  frame_.resize(at + kHelloEntryHeadSize + box);
  // Taken only after the resize, which may move the storage.
  uint8_t* entry = frame_.data() + at;
  std::copy(to.begin(), to.end(), entry);
  uint8_t* nonce = entry + 16;
  base::RandomBytes(std::span(nonce, kBoxNonceSize));
  const std::array<uint8_t, 4> length = base::BigEndian32(static_cast<uint32_t>(box));
  std::copy(length.begin(), length.end(), entry + 40);
  // Fails only for a recipient key of low order, whose box no one could open: random bytes in
  // its place are refused like any box that does not open.
  if (crypto_box_easy(entry + kHelloEntryHeadSize, plain.data(), plain.size(), nonce, to_box.data(),
                      own_priv.data()) != 0) {
    base::RandomBytes(std::span(entry + kHelloEntryHeadSize, box));
  }
  frame_[17] = static_cast<uint8_t>(++count_);
  return true;
}

// An empty result means no entry was added. Call it last: the head leaves with the buffer, and
// only the constructor writes one.
std::vector<uint8_t> HelloFrameWriter::Take() {
  if (count_ == 0) return {};
  count_ = 0;
  return std::move(frame_);
}

std::optional<DeviceID> HelloSender(base::ByteSpan frame) {
  if (frame.size() < kHelloHeadSize || frame[0] != kHelloTag) return std::nullopt;
  DeviceID sender;
  std::copy_n(frame.begin() + 1, sender.size(), sender.begin());
  return sender;
}

// Returns a view into the frame, from the nonce on, so the frame must outlive it. The first entry
// for this device wins. Each length is checked against the bytes left before the position moves
// on, so the subtractions cannot wrap.
std::optional<base::ByteSpan> FindHelloEntry(base::ByteSpan frame, const DeviceID& self) {
  if (!HelloSender(frame)) return std::nullopt;
  const size_t n = frame[17];
  size_t at = kHelloHeadSize;
  for (size_t i = 0; i < n && frame.size() - at >= kHelloEntryHeadSize; ++i) {
    const uint8_t* entry = frame.data() + at;
    const size_t length = ReadU32(entry + 40);
    if (length > frame.size() - at - kHelloEntryHeadSize) return std::nullopt;
    if (std::equal(self.begin(), self.end(), entry)) {
      return frame.subspan(at + 16, kHelloEntryHeadSize - 16 + length);
    }
    at += kHelloEntryHeadSize + length;
  }
  return std::nullopt;
}

std::optional<PersonHello> OpenHelloEntry(base::ByteSpan entry, const DeviceID& sender,
                                          const PubKey& sender_box, const base::Key32& own_priv) {
  constexpr size_t kBoxAt = kHelloEntryHeadSize - 16;  // past the nonce and the length
  // Demanding nonce, length and tag keeps the size subtraction below from wrapping.
  if (entry.size() < kBoxAt + kTag) return std::nullopt;
  const base::ByteSpan box = entry.subspan(kBoxAt);
  base::SecretBytes plain(box.size() - kTag);
  if (crypto_box_open_easy(plain.data(), box.data(), box.size(), entry.data(), sender_box.data(),
                           own_priv.data()) != 0) {
    return std::nullopt;
  }
  auto hello = gob::DecodeRecord<PersonHello>(
      std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
  // An opened box vouches for the sender's key, not for the ID, so the ID inside must also equal
  // the one the caller expects.
  if (!hello.ok() || !std::equal(sender.begin(), sender.end(), hello->device.id.begin())) {
    return std::nullopt;
  }
  return std::move(*hello);
}

}  // namespace tavry::vsync
