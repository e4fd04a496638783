#include "cloudmux/frame.h"

#include <fmt/format.h>

#include <array>
#include <span>

namespace tavry::cloudmux {
namespace {

base::Error TooLarge(size_t size) {
  return base::Error::WrapText(fmt::format("{}: {} bytes", ErrFrameTooLarge.Text(), size),
                               ErrFrameTooLarge);
}

void PutBigEndian(char* at, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    at[i] = static_cast<char>(value & 0xff);
    value >>= 8;
  }
}

uint64_t GetBigEndian(const char* at, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | static_cast<uint8_t>(at[i]);
  return value;
}

std::array<char, kHeaderSize> Header(uint8_t type, uint64_t stream, size_t size) {
  std::array<char, kHeaderSize> header;
  header[0] = static_cast<char>(type);
  PutBigEndian(&header[1], stream, 8);
  PutBigEndian(&header[9], size, 4);
  return header;
}

}  // namespace

base::Result<void> WriteFrame(base::Conn& conn, uint8_t type, uint64_t stream,
                              std::string_view payload) {
  if (payload.size() > kMaxPayload) return TooLarge(payload.size());
  std::array<char, kHeaderSize> header = Header(type, stream, payload.size());
  TAVRY_RETURN_IF_ERROR(conn.Write(std::string_view(header.data(), header.size())));
  if (payload.empty()) return base::Ok();
  return conn.Write(payload);
}

base::Result<void> AppendFrame(std::string& out, uint8_t type, uint64_t stream,
                               std::string_view payload) {
  if (payload.size() > kMaxPayload) return TooLarge(payload.size());
  std::array<char, kHeaderSize> header = Header(type, stream, payload.size());
  out.append(header.data(), header.size());
  out.append(payload);
  return base::Ok();
}

base::Result<Frame> ReadFrame(base::Conn& conn) {
  std::array<char, kHeaderSize> header;
  TAVRY_RETURN_IF_ERROR(base::ReadFull(conn, header));
  Frame frame;
  frame.type = static_cast<uint8_t>(header[0]);
  frame.stream = GetBigEndian(&header[1], 8);
  uint64_t length = GetBigEndian(&header[9], 4);
  if (length > kMaxPayload) return TooLarge(length);
  frame.payload.resize(length);
  auto read = base::ReadFull(conn, frame.payload);
  if (!read.ok()) {
    // The header promised more: an end here is never a clean one.
    if (base::Is(read.error(), base::ErrEndOfStream)) return base::ErrUnexpectedEnd;
    return read.error();
  }
  return frame;
}

std::string CreditPayload(uint32_t bytes) {
  std::string out(4, '\0');
  PutBigEndian(out.data(), bytes, 4);
  return out;
}

std::optional<uint32_t> CreditAmount(std::string_view payload) {
  if (payload.size() != 4) return std::nullopt;
  return static_cast<uint32_t>(GetBigEndian(payload.data(), 4));
}

}  // namespace tavry::cloudmux
