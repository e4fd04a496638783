/*
 * Reads and writes one connected socket in two ways: StartRead and StartWrite queue asio
 * operations that report through `done`, while the Try calls make a single non-blocking system
 * call and return at once. Both yield raw error codes, which Failure turns into base errors
 * through SocketFailure.
 */
#include "wsconn/tcp_conn.h"

#include <sys/socket.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <string>
#include <utility>

namespace tavry::wsconn {

TcpConn::TcpConn(std::shared_ptr<Driver> driver, Tcp::socket socket)
    : AsioConn(std::move(driver)), socket_(std::move(socket)) {
  boost::system::error_code ignored;
  socket_.set_option(Tcp::no_delay(true), ignored);
  RememberAddresses();
}

// Closed here because socket_ and this class's overrides are gone by the time the base destructor
// runs.
TcpConn::~TcpConn() { CloseQuietly(); }

void TcpConn::StartRead(std::span<char> into, Done done) {
  socket_.async_read_some(boost::asio::buffer(into.data(), into.size()), std::move(done));
}

void TcpConn::StartWrite(std::string_view bytes, Done done) {
  boost::asio::async_write(socket_, boost::asio::buffer(bytes.data(), bytes.size()),
                           std::move(done));
}

// The socket calls themselves, not the socket object's: the driver may run an operation of the
// other direction on it at the same time, which the kernel allows and the object does not.
size_t TcpConn::TryRead(std::span<char> into, boost::system::error_code& ec) {
  ssize_t n = ::recv(socket_.native_handle(), into.data(), into.size(), MSG_DONTWAIT);
  if (n > 0) return static_cast<size_t>(n);
  if (n == 0) {
    // recv also returns 0 for an empty `into`, so the span must hold at least one byte.
    ec = boost::asio::error::eof;
  } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    ec = boost::system::error_code(errno, boost::system::system_category());
  }
  return 0;
}

size_t TcpConn::TryWrite(std::string_view bytes, boost::system::error_code& ec) {
  // MSG_NOSIGNAL turns a write to a closed peer into EPIPE in `ec` instead of a SIGPIPE. A nearly
  // full send buffer may take only part of `bytes`; a full one gives 0 with `ec` untouched.
  ssize_t n =
      ::send(socket_.native_handle(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n >= 0) return static_cast<size_t>(n);
  if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    ec = boost::system::error_code(errno, boost::system::system_category());
  }
  return 0;
}

void TcpConn::StartGoodbye(Done done) { done({}, 0); }

base::Error TcpConn::Failure(boost::system::error_code ec) { return SocketFailure("tcp", ec); }

base::Error SocketFailure(std::string_view transport, boost::system::error_code ec) {
  if (ec == boost::asio::error::eof) return base::ErrEndOfStream;
  return base::Error::WrapText(std::string(transport) + ": " + ec.message(), base::ErrNetwork);
}

}  // namespace tavry::wsconn
