// A connected stream socket read and written by Beast's synchronous operations, each call
// bounded by a deadline: recv and send without blocking, poll while the socket is not ready.
// Cheaper per request than an event loop per connection, and the deadline replaces its timers.
//
//   FdStream s(fd);
//   s.SetDeadline(FdStream::Clock::now() + 10s);
//   http::read_header(s, buf, parser, ec);  // boost::asio::error::timed_out when it passes
//
// Thread safety: one reader and writer; Interrupt may be called from any thread.
#ifndef TAVRY_HTTPSERVE_FD_STREAM_H_
#define TAVRY_HTTPSERVE_FD_STREAM_H_

#include <sys/uio.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <cstddef>

namespace tavry::httpserve::internal {

class FdStream {
 public:
  using Clock = std::chrono::steady_clock;

  // Owns `fd`.
  explicit FdStream(int fd) : fd_(fd) {}
  ~FdStream();
  FdStream(const FdStream&) = delete;
  FdStream& operator=(const FdStream&) = delete;

  void SetDeadline(Clock::time_point at) { deadline_ = at; }
  // Waits until a byte can be read, the peer closed (eof) or the deadline passed (timed_out).
  boost::system::error_code WaitReadable();
  // Ends reading: a wait or read in progress or to come finds the stream at its end.
  // REQUIRES: the stream is not closed.
  void Interrupt();
  // Shuts the socket down and closes it; calling it again does nothing.
  void Close();

  template <typename Buffers>
  size_t read_some(const Buffers& buffers, boost::system::error_code& ec) {
    auto b = First<boost::asio::mutable_buffer>(buffers);
    return Recv(b.data(), b.size(), ec);
  }
  template <typename Buffers>
  size_t read_some(const Buffers& buffers) {
    boost::system::error_code ec;
    size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
  // Sends as many of the buffers as one sendmsg takes, so that a header and its body leave in
  // one segment.
  template <typename Buffers>
  size_t write_some(const Buffers& buffers, boost::system::error_code& ec) {
    iovec parts[kMostParts];
    size_t n = 0;
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers) && n < kMostParts; ++it) {
      boost::asio::const_buffer b(*it);
      if (b.size() > 0) parts[n++] = {const_cast<void*>(b.data()), b.size()};
    }
    return Send(parts, n, ec);
  }
  template <typename Buffers>
  size_t write_some(const Buffers& buffers) {
    boost::system::error_code ec;
    size_t n = write_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  template <typename Buffer, typename Buffers>
  static Buffer First(const Buffers& buffers) {
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers); ++it) {
      Buffer b(*it);
      if (b.size() > 0) return b;
    }
    return Buffer();
  }
  size_t Recv(void* data, size_t size, boost::system::error_code& ec);
  static constexpr size_t kMostParts = 16;
  size_t Send(iovec* parts, size_t count, boost::system::error_code& ec);
  // Waits for `events` until the deadline; timed_out when it passed.
  boost::system::error_code Wait(short events);

  int fd_;
  Clock::time_point deadline_ = Clock::time_point::max();
};

}  // namespace tavry::httpserve::internal

#endif  // TAVRY_HTTPSERVE_FD_STREAM_H_
