// A byte-stream connection: what the relay link runs over (TCP, TLS, a WebSocket, a multiplexed
// stream), and helpers that read or write it whole. Conn is the bare byte stream; NetConn adds
// what a network connection has besides: an end that another thread can bring about, deadlines
// and addresses.
//
// Thread safety: an implementation says; the helpers add no state.
#ifndef TAVRY_BASE_CONN_H_
#define TAVRY_BASE_CONN_H_

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace tavry::base {

// The stream ended cleanly before anything of the next read arrived.
inline const Error ErrEndOfStream = Error::New("EOF");
// The stream ended partway through a read that needed more.
inline const Error ErrUnexpectedEnd = Error::New("unexpected EOF");
// A read or write did not finish before its connection's deadline.
inline const Error ErrDeadlineExceeded = Error::New("i/o timeout");
// The connection was closed on this side before or during the call.
inline const Error ErrClosed = Error::New("use of closed network connection");
// The network beneath the connection failed (reset, unreachable, broken pipe): a transport
// keeps its own text and wraps this.
inline const Error ErrNetwork = Error::New("network error");

// A point in time after which a connection's reads or writes fail; kNoDeadline never comes.
using Deadline = std::chrono::steady_clock::time_point;
inline constexpr Deadline kNoDeadline = Deadline::max();

class Conn {
 public:
  virtual ~Conn() = default;
  // Reads at least one byte into `into` (which is not empty); ErrEndOfStream at a clean end.
  virtual Result<size_t> Read(std::span<char> into) = 0;
  // Writes all of `bytes` or fails.
  virtual Result<void> Write(std::string_view bytes) = 0;
};

// A connection as the network gives one.
//
// Thread safety: one reader and one writer may work at once, and Close and the deadline setters
// may be called from any thread at any time, also while a Read or Write is blocked.
class NetConn : public Conn {
 public:
  // Ends the connection: a blocked Read or Write returns an error at once, and so does every later
  // one. Calling it again does no harm; what a second call returns is the implementation's.
  virtual Result<void> Close() = 0;
  // Reads (writes) that are blocked or begin after `at` fail with ErrDeadlineExceeded; a new
  // deadline applies to a call already waiting. kNoDeadline clears it. Never fails.
  virtual void SetReadDeadline(Deadline at) = 0;
  virtual void SetWriteDeadline(Deadline at) = 0;
  void SetDeadline(Deadline at) {
    SetReadDeadline(at);
    SetWriteDeadline(at);
  }
  // "host:port" of each end, or a description where the transport has no such address.
  virtual std::string LocalAddr() const = 0;
  virtual std::string RemoteAddr() const = 0;
};

// Fills `into` whole: ErrEndOfStream when the stream ends before the first byte,
// ErrUnexpectedEnd after some, any other error unchanged.
Result<void> ReadFull(Conn& conn, std::span<char> into);

}  // namespace tavry::base

#endif  // TAVRY_BASE_CONN_H_
