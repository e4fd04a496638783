/*
 * Writes and reads the mailbox slot as one flat byte string; the sealed sets pass through
 * unopened. EncodeMailbox checks that the counts can carry the input before it writes a byte, then
 * appends header and entries in order. DecodeMailbox walks the same layout with one running offset
 * and gives back either the whole list or an error.
 */
#include "vsync/person/person_mailbox.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace tavry::vsync {

namespace {

constexpr std::string_view kMagic = "PMB1";
constexpr uint8_t kVersion = 1;
constexpr size_t kHeaderSize = 7;
constexpr size_t kEntryHeader = 16 + 4;

}  // namespace

base::Result<std::vector<uint8_t>> EncodeMailbox(const std::vector<MailboxEntry>& entries) {
  bool fits = entries.size() <= std::numeric_limits<uint16_t>::max() &&
              std::all_of(entries.begin(), entries.end(), [](const MailboxEntry& e) {
                return e.sealed.size() <= std::numeric_limits<uint32_t>::max();
              });
  if (!fits) return ErrMailboxTooLarge;
  std::vector<uint8_t> out(kMagic.begin(), kMagic.end());
  out.push_back(kVersion);
  auto count = base::BigEndian16(static_cast<uint16_t>(entries.size()));
  out.insert(out.end(), count.begin(), count.end());
  for (const MailboxEntry& e : entries) {
    out.insert(out.end(), e.to.begin(), e.to.end());
    auto length = base::BigEndian32(static_cast<uint32_t>(e.sealed.size()));
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), e.sealed.begin(), e.sealed.end());
  }
  return out;
}

base::Result<std::vector<MailboxEntry>> DecodeMailbox(base::ByteSpan slot) {
  if (slot.size() > kMaxMailboxSlot || slot.size() < kHeaderSize ||
      !std::equal(kMagic.begin(), kMagic.end(), slot.begin())) {
    return ErrNotMailbox;
  }
  if (slot[4] > kVersion) return ErrNewerMailbox;
  // The high byte comes first: bytes 1 and 2 mean 1 * 256 + 2 = 258 entries.
  size_t count = size_t{slot[5]} << 8 | slot[6];
  std::vector<MailboxEntry> entries;
  size_t at = kHeaderSize;
  for (size_t k = 0; k < count; ++k) {
    // `at` never passes slot.size(), because the header check and the two checks in this loop come
    // before each advance, so the unsigned subtraction cannot wrap.
    if (slot.size() - at < kEntryHeader) return ErrNotMailbox;
    MailboxEntry& e = entries.emplace_back();
    std::copy_n(slot.begin() + at, 16, e.to.begin());
    size_t length = base::ReadBigEndian32(slot.subspan(at + 16));
    at += kEntryHeader;
    if (slot.size() - at < length) return ErrNotMailbox;
    e.sealed.assign(slot.begin() + at, slot.begin() + at + length);
    at += length;
  }
  return entries;
}

}  // namespace tavry::vsync
