#include "cloudproto/message.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "base/quote.h"
#include "gob/decoder.h"
#include "gob/encoder.h"

namespace tavry::cloudproto {

using base::Error;
using base::Result;

namespace {

// A body is read in pieces of at most this size, so that a length the peer claims costs memory
// only as its bytes arrive.
constexpr size_t kReadPiece = 64 * 1024;

const gob::Value* FieldOf(const gob::Type& type, const gob::Value& value, std::string_view name) {
  for (size_t k = 0; k < type.fields.size() && k < value.items.size(); ++k) {
    if (type.fields[k].name == name) return &value.items[k];
  }
  return nullptr;
}

size_t ItemCount(const gob::Type& type, const gob::Value& value, std::string_view name) {
  const gob::Value* field = FieldOf(type, value, name);
  return field == nullptr ? 0 : field->items.size();
}

}  // namespace

std::string Describe(const gob::Type& type, const gob::Value& value) {
  if (type.name == "BlobReq") {
    const gob::Value* kind = FieldOf(type, value, "Kind");
    return fmt::format("a {} request of {} key(s) and {} chunk(s)",
                       base::Quote(kind == nullptr ? "" : kind->s), ItemCount(type, value, "Keys"),
                       ItemCount(type, value, "Chunks"));
  }
  if (type.name == "BlobResp") {
    return fmt::format("a reply of {} chunk(s) over {} note(s) in the listing",
                       ItemCount(type, value, "Chunks"), ItemCount(type, value, "Manifest") / 2);
  }
  return "a " + type.spelling;
}

namespace {

// Bodies up to this size are written together with their length.
constexpr size_t kOneWriteBody = 64 << 10;

}  // namespace

Result<void> WriteMsg(base::Conn& conn, const gob::Type& type, const gob::Value& value) {
  TAVRY_ASSIGN_OR_RETURN(std::string body, gob::Encode(type, value));
  if (body.size() > kMaxBody) {
    return Error::WrapText(fmt::format("{}: {} is {} bytes, cap {}", ErrFrameTooLarge.Text(),
                                       Describe(type, value), body.size(), kMaxBody),
                           ErrFrameTooLarge);
  }
  const uint32_t n = static_cast<uint32_t>(body.size());
  const char length[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                          static_cast<char>(n >> 8), static_cast<char>(n)};
  // A small message goes out in one write: on a multiplexed stream each write is a frame, which
  // the far end may wake a reader for.
  if (n <= kOneWriteBody) {
    body.insert(0, length, 4);
    return conn.Write(body);
  }
  TAVRY_RETURN_IF_ERROR(conn.Write(std::string_view(length, 4)));
  return conn.Write(body);
}

Result<gob::Value> ReadMsgLimit(base::Conn& conn, uint32_t limit, const gob::Type& type) {
  char length[4];
  TAVRY_RETURN_IF_ERROR(base::ReadFull(conn, length));
  uint32_t n = 0;
  for (char c : length) n = (n << 8) | static_cast<uint8_t>(c);
  if (n > limit) return ErrFrameTooLarge;
  std::string body;
  while (body.size() < n) {
    size_t start = body.size();
    body.resize(start + std::min<size_t>(kReadPiece, n - start));
    TAVRY_RETURN_IF_ERROR(base::ReadFull(conn, std::span<char>(body).subspan(start)));
  }
  return gob::Decode(body, type);
}

}  // namespace tavry::cloudproto
