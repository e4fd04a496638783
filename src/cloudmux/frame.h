// Frames of the multiplexed link: the one layout both directions share.
//
//   TAVRY_RETURN_IF_ERROR(WriteFrame(conn, kData, id, bytes));
//   TAVRY_ASSIGN_OR_RETURN(Frame frame, ReadFrame(conn));
//
// On the wire, integers big-endian:
//   type (1 byte, an ASCII letter) | stream id (8 bytes) | payload length (4 bytes) | payload
//
// Thread safety: stateless; callers serialise whole frames on a connection.
#ifndef TAVRY_CLOUDMUX_FRAME_H_
#define TAVRY_CLOUDMUX_FRAME_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/conn.h"
#include "base/error.h"
#include "base/result.h"

namespace tavry::cloudmux {

inline constexpr size_t kHeaderSize = 13;
// The largest payload of any frame, and the largest 'd' frame a writer sends.
inline constexpr size_t kMaxPayload = 65536;

// Frame types. The device sends register, unregister, open, data, credit, close and publish; the
// node sends open, opened, open failed, data, credit, close, published and poke.
inline constexpr uint8_t kRegister = 'r';    // stream 0, name
inline constexpr uint8_t kUnregister = 'u';  // stream 0, name
inline constexpr uint8_t kOpen = 'o';        // new id, name
inline constexpr uint8_t kOpened = 'k';      // opened id, ignored payload
inline constexpr uint8_t kOpenFailed = 'x';  // opened id, the node's reason
inline constexpr uint8_t kData = 'd';        // stream, 1 to kMaxPayload bytes
inline constexpr uint8_t kCredit = 'w';      // stream, u32 of more bytes the peer may send
inline constexpr uint8_t kClose = 'c';       // stream, no payload
inline constexpr uint8_t kPublish = 'p';     // stream 0, see publish.h
inline constexpr uint8_t kPublished = 'P';   // rendezvous, sender device id, message
inline constexpr uint8_t kPoke = 'n';        // rendezvous

inline const base::Error ErrFrameTooLarge =
    base::Error::New("cloudmux: frame larger than the maximum");

struct Frame {
  uint8_t type = 0;
  uint64_t stream = 0;
  std::string payload;
};

// Writes the header in one write and a non-empty payload in a second. A payload over kMaxPayload
// fails with ErrFrameTooLarge wrapped as "<it>: N bytes" and writes nothing; a write error is
// returned as is.
base::Result<void> WriteFrame(base::Conn& conn, uint8_t type, uint64_t stream,
                              std::string_view payload);

// The same bytes appended to `out`, for a writer that sends a frame in one write; the same
// refusal, with `out` unchanged.
base::Result<void> AppendFrame(std::string& out, uint8_t type, uint64_t stream,
                               std::string_view payload);

// Reads one whole frame. A length over kMaxPayload fails as WriteFrame does, before any payload
// is read or allocated (the stream is then out of step); a stream that ends before the header
// gives base::ErrEndOfStream, one that ends inside a frame base::ErrUnexpectedEnd.
base::Result<Frame> ReadFrame(base::Conn& conn);

// The big-endian u32 of a credit frame's payload, and back: none for a payload not of 4 bytes.
std::string CreditPayload(uint32_t bytes);
std::optional<uint32_t> CreditAmount(std::string_view payload);

}  // namespace tavry::cloudmux

#endif  // TAVRY_CLOUDMUX_FRAME_H_
