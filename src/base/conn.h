// A byte-stream connection: what the relay link runs over (TCP, TLS, a WebSocket, a multiplexed
// stream), and helpers that read or write it whole.
//
// Thread safety: an implementation says; the helpers add no state.
#ifndef TAVRY_BASE_CONN_H_
#define TAVRY_BASE_CONN_H_

#include <cstddef>
#include <span>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace tavry::base {

// The stream ended cleanly before anything of the next read arrived.
inline const Error ErrEndOfStream = Error::New("EOF");
// The stream ended partway through a read that needed more.
inline const Error ErrUnexpectedEnd = Error::New("unexpected EOF");

class Conn {
 public:
  virtual ~Conn() = default;
  // Reads at least one byte into `into` (which is not empty); ErrEndOfStream at a clean end.
  virtual Result<size_t> Read(std::span<char> into) = 0;
  // Writes all of `bytes` or fails.
  virtual Result<void> Write(std::string_view bytes) = 0;
};

// Fills `into` whole: ErrEndOfStream when the stream ends before the first byte,
// ErrUnexpectedEnd after some, any other error unchanged.
Result<void> ReadFull(Conn& conn, std::span<char> into);

}  // namespace tavry::base

#endif  // TAVRY_BASE_CONN_H_
