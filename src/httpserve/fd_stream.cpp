/*
 * Gives a socket reads and writes that wait no longer than a deadline. Recv, Send and WaitReadable
 * try the socket first and call Wait only when it would block, then try again, so bytes already
 * there are returned even after the deadline. Failures come back as error codes, the end of the
 * stream as eof.
 */
#include "httpserve/fd_stream.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tavry::httpserve::internal {

namespace asio = boost::asio;
using boost::system::error_code;

FdStream::~FdStream() { Close(); }

void FdStream::Close() {
  if (fd_ < 0) return;
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
  // A second close could hit an unrelated descriptor that was given the same number.
  fd_ = -1;
}

// Only the reading side ends, so an answer can still be sent.
void FdStream::Interrupt() { ::shutdown(fd_, SHUT_RD); }

error_code FdStream::Wait(short events) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0) return asio::error::timed_out;
    pollfd p{fd_, events, 0};
    // poll takes an int, so a long wait goes in steps: with 150 s left it waits up to 60, 60 and
    // 30 s, reading the clock before each.
    int n = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 60'000)));
    if (n > 0) return {};
    if (n < 0 && errno != EINTR) return error_code(errno, boost::system::system_category());
  }
}

error_code FdStream::WaitReadable() {
  char c;
  for (;;) {
    ssize_t n = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return {};
    if (n == 0) return asio::error::eof;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return error_code(errno, boost::system::system_category());
    }
    if (error_code ec = Wait(POLLIN)) return ec;
  }
}

size_t FdStream::Recv(void* data, size_t size, error_code& ec) {
  ec = {};
  // A recv of size 0 returns 0, which the loop below would take for the end of the stream.
  if (size == 0) return 0;
  for (;;) {
    ssize_t n = ::recv(fd_, data, size, MSG_DONTWAIT);
    if (n > 0) return static_cast<size_t>(n);
    if (n == 0) {
      ec = asio::error::eof;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      ec = error_code(errno, boost::system::system_category());
      return 0;
    }
    if ((ec = Wait(POLLIN))) return 0;
  }
}

size_t FdStream::Send(iovec* parts, size_t count, error_code& ec) {
  ec = {};
  if (count == 0) return 0;
  msghdr msg{};
  msg.msg_iov = parts;
  msg.msg_iovlen = count;
  for (;;) {
    // Without MSG_NOSIGNAL, writing to a closed peer raises SIGPIPE, which by default ends the
    // process. Fewer bytes than asked may be taken; the caller sends the rest.
    ssize_t n = ::sendmsg(fd_, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      ec = error_code(errno, boost::system::system_category());
      return 0;
    }
    if ((ec = Wait(POLLOUT))) return 0;
  }
}

}  // namespace tavry::httpserve::internal
