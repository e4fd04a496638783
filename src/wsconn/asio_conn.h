// The byte-stream connections over Boost.Asio: the common part of plain TCP, TLS and WebSocket.
//
// A deadline that passes while a call waits ends the whole connection (the call fails with
// base::ErrDeadlineExceeded, as does every later call): a TLS record or a WebSocket message cut
// in half cannot be taken up again. A deadline already past when a call begins fails that call
// and leaves the connection as it was. Close first says goodbye as the transport does (a TLS
// close_notify, a WebSocket close frame), waiting at most 1 s for it, then shuts the socket down;
// its descriptor is closed with the object.
//
// A blocking Read or Write runs its asynchronous operation on the calling thread (driver.h); a
// transport that can (plain TCP) first tries the socket without waiting.
//
// Thread safety: as base::NetConn.
#ifndef TAVRY_WSCONN_ASIO_CONN_H_
#define TAVRY_WSCONN_ASIO_CONN_H_

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/conn.h"
#include "base/error.h"
#include "base/result.h"
#include "wsconn/driver.h"

namespace tavry::wsconn {

using Tcp = boost::asio::ip::tcp;

class AsioConn : public base::NetConn {
 public:
  AsioConn(const AsioConn&) = delete;
  AsioConn& operator=(const AsioConn&) = delete;
  ~AsioConn() override;

  base::Result<size_t> Read(std::span<char> into) final;
  base::Result<void> Write(std::string_view bytes) final;
  base::Result<void> Close() final;
  void SetReadDeadline(base::Deadline when) final;
  void SetWriteDeadline(base::Deadline when) final;
  std::string LocalAddr() const final { return local_; }
  std::string RemoteAddr() const final { return remote_; }

 protected:
  // What an operation of the transport calls when it ends.
  using Done = std::function<void(boost::system::error_code, size_t)>;

  explicit AsioConn(std::shared_ptr<Driver> driver);

  Driver& driver() { return *driver_; }

  // The transport's operations, started on the driver. A read ends after at least one byte.
  virtual void StartRead(std::span<char> into, Done done) = 0;
  virtual void StartWrite(std::string_view bytes, Done done) = 0;
  // Says goodbye as the transport does and calls `done` once it was sent.
  virtual void StartGoodbye(Done done) = 0;
  virtual Tcp::socket& Socket() = 0;
  // A transport that can move bytes without waiting tries that first, on the caller's thread:
  // the bytes moved, 0 when it would have to wait (or does not try), or `ec` set.
  virtual size_t TryRead(std::span<char>, boost::system::error_code&) { return 0; }
  virtual size_t TryWrite(std::string_view, boost::system::error_code&) { return 0; }
  // The error a failed read or write returns; ends of stream become base::ErrEndOfStream or
  // base::ErrUnexpectedEnd.
  virtual base::Error Failure(boost::system::error_code ec) = 0;

  // The constructor of a final transport calls this once its socket is in place.
  void RememberAddresses();
  // The destructor of a final transport calls this while its stream still exists.
  void CloseQuietly();

 private:
  using Clock = std::chrono::steady_clock;

  struct Direction {
    explicit Direction(boost::asio::io_context& io) : timer(io) {}
    std::atomic<Clock::rep> deadline{Clock::time_point::max().time_since_epoch().count()};
    boost::asio::steady_timer timer;  // below: only on the driver
    bool waiting = false;
    bool timed_out = false;
  };

  // Whether a read or write may begin: not closed, not ended by a deadline, its own not passed.
  base::Result<void> Usable(const Direction& dir) const;
  // Runs one read or write: `start` begins the transport's operation.
  base::Result<size_t> Transfer(Direction& dir, const std::function<void(Done)>& start);
  static base::Deadline DeadlineOf(const Direction& dir);
  void SetDeadline(Direction& dir, base::Deadline when);
  void Arm(Direction& dir);  // on the driver
  void Abort();              // on the driver

  std::shared_ptr<Driver> driver_;  // first: the transports' objects live on its io_context
  Direction read_;
  Direction write_;
  boost::asio::steady_timer goodbye_timer_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> timed_out_{false};  // a deadline ended the connection
  std::string local_, remote_;
};

}  // namespace tavry::wsconn

#endif  // TAVRY_WSCONN_ASIO_CONN_H_
