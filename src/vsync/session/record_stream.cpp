#include "vsync/session/record_stream.h"

#include <algorithm>
#include <optional>
#include <span>

namespace tavry::vsync {

namespace {

constexpr size_t kReadPiece = 64 << 10;

}  // namespace

// A codec number: one byte below 128, else the negated count of the big-endian bytes that follow.
base::Result<size_t> RecordReader::ReadLength(bool first) {
  char head;
  base::Result<void> got = base::ReadFull(conn_, {&head, 1});
  if (!got.ok()) {
    if (!first && base::Is(got.error(), base::ErrEndOfStream)) return base::ErrUnexpectedEnd;
    return got.error();
  }
  auto byte = static_cast<uint8_t>(head);
  if (byte < 128) return size_t{byte};
  size_t count = 256 - byte;
  if (count > 8) return base::Error::New("vsync: a malformed session message length");
  char bytes[8];
  got = base::ReadFull(conn_, {bytes, count});
  if (!got.ok()) {
    if (base::Is(got.error(), base::ErrEndOfStream)) return base::ErrUnexpectedEnd;
    return got.error();
  }
  uint64_t length = 0;
  for (size_t k = 0; k < count; ++k) length = length << 8 | static_cast<uint8_t>(bytes[k]);
  if (length > kMaxSessionMessage) return ErrSessionMessageTooLarge;
  return static_cast<size_t>(length);
}

base::Result<gob::Value> RecordReader::ReadValue(const gob::Type& type) {
  for (bool first = true;; first = false) {
    TAVRY_ASSIGN_OR_RETURN(size_t length, ReadLength(first));
    // Grown as the bytes come rather than to the length claimed, so that a few bytes claiming
    // 8 MiB cost no more than they are.
    message_.clear();
    while (message_.size() < length) {
      size_t at = message_.size();
      message_.resize(at + std::min(length - at, kReadPiece));
      base::Result<void> got = base::ReadFull(conn_, std::span(message_).subspan(at));
      if (!got.ok()) {
        if (base::Is(got.error(), base::ErrEndOfStream)) return base::ErrUnexpectedEnd;
        return got.error();
      }
    }
    TAVRY_ASSIGN_OR_RETURN(std::optional<gob::Value> value, decoder_.Take(message_, type));
    if (value) return std::move(*value);
  }
}

}  // namespace tavry::vsync
