/*
 * Carries one HTTP/1 exchange over a Unix stream socket, using non-blocking calls and a deadline.
 * Exchange sends the whole request, then alternates Reader::More and Framed until the buffer holds
 * a complete answer. Framed starts from the front of the buffer each time, so no parsing state is
 * kept between rounds. ParseAnswer applies the same framing to bytes already at hand, as if the
 * connection had ended. DialSocket opens the descriptor and Exchange leaves it open; `keep` in the
 * answer says whether its framing and headers allow another request on it.
 */
#include "cli/socket_http.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "base/os_error.h"

namespace tavry::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Limits a head whose end has not been found, and is also the room Reader allows above the body
// limit for the head and chunk framing.
constexpr size_t kMaxHead = 64 * 1024;

base::Error TimedOut() { return base::Error::New("no answer in time"); }

// Waits until the socket is ready for `events` or the deadline passes.
base::Result<void> Await(int fd, short events, Clock::time_point deadline) {
  // The time left is worked out anew on each turn, so neither a signal nor an expired poll extends
  // the deadline. One poll waits at most 60 seconds, which keeps the cast to int in range; less
  // than a whole millisecond left counts as timed out.
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return TimedOut();
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 60'000)));
    if (n > 0) return base::Ok();
    if (n < 0 && errno != EINTR) return base::OsError("poll", "", errno);
  }
}

base::Result<void> SendAll(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    // Sending is tried first and waits only when the socket is full. MSG_NOSIGNAL makes a closed
    // peer show up as EPIPE; without it SIGPIPE would by default end the process.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      TAVRY_RETURN_IF_ERROR(Await(fd, POLLOUT, deadline));
      continue;
    }
    // ErrUnanswered sets a peer that hung up apart from other socket errors. More and Framed give
    // it too when the connection ends with no answer begun.
    if (errno == EPIPE || errno == ECONNRESET) return ErrUnanswered;
    return base::OsError("send", "", errno);
  }
  return base::Ok();
}

// ASCII only and independent of the locale, which is what header names need.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The whole text must be a number: empty text, "12x", a sign or a value beyond 64 bits gives none.
// With base 16, "1A" reads as 26 and a "0x" prefix is refused.
std::optional<uint64_t> Number(std::string_view s, int base) {
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

struct Head {
  int status = 0;
  // None differs from zero: without a length the body may run to the end of the connection, while
  // zero means it is already complete.
  std::optional<uint64_t> length;
  bool chunked = false;
  bool close = false;
  bool http11 = false;  // else HTTP/1.0, which ends a connection after one answer
};

base::Result<Head> ParseHead(std::string_view head) {
  const base::Error bad = base::Error::New("the door's answer does not read as HTTP");
  size_t eol = head.find("\r\n");
  std::string_view line = head.substr(0, eol);
  // In "HTTP/1.1 200 OK" the minor version is at index 7, the blank at 8 and the status at 9 to
  // 11, so 12 characters is the shortest line that can be read.
  if (!line.starts_with("HTTP/1.") || line.size() < 12 || line[8] != ' ') return bad;
  auto status = Number(line.substr(9, 3), 10);
  if (!status) return bad;
  Head h;
  h.status = static_cast<int>(*status);
  h.http11 = line[7] == '1';
  // Each round drops the line just read with its CR LF. The caller cut the head before the blank
  // line, so the last field has no line end; find then gives npos, substr takes what is left and
  // the loop ends.
  while (eol != std::string_view::npos) {
    head.remove_prefix(eol + 2);
    eol = head.find("\r\n");
    std::string_view field = head.substr(0, eol);
    size_t colon = field.find(':');
    if (field.empty() || colon == std::string_view::npos) continue;
    std::string_view name = field.substr(0, colon), value = Trim(field.substr(colon + 1));
    if (SameWord(name, "content-length")) {
      // A length that cannot be read fails the answer, because the end of the body would be
      // unknown.
      h.length = Number(value, 10);
      if (!h.length) return bad;
    } else if (SameWord(name, "transfer-encoding")) {
      h.chunked = SameWord(value, "chunked");
    } else if (SameWord(name, "connection")) {
      h.close = SameWord(value, "close");
    }
  }
  return h;
}

// Reads from the socket into `buf` until `done` says it holds enough, or the connection ends.
class Reader {
 public:
  Reader(int fd, Clock::time_point deadline, size_t most)
      : fd_(fd), deadline_(deadline), most_(most) {}

  // More bytes onto the end of the buffer; false at the end of the connection.
  base::Result<bool> More() {
    char chunk[64 * 1024];
    for (;;) {
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) {
        // Checked before the append, so the buffer never grows past the body limit plus kMaxHead.
        if (buf.size() + static_cast<size_t>(n) > most_ + kMaxHead) {
          return base::Error::New("the answer is over the " + std::to_string(most_) +
                                  " bytes it may hold");
        }
        buf.append(chunk, static_cast<size_t>(n));
        return true;
      }
      // Zero bytes mean the peer closed in order. That is not an error here: Framed decides
      // whether what has arrived is a whole answer.
      if (n == 0) return false;
      if (errno == EINTR) continue;
      if (errno == ECONNRESET && buf.empty()) return ErrUnanswered;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return base::OsError("recv", "", errno);
      TAVRY_RETURN_IF_ERROR(Await(fd_, POLLIN, deadline_));
    }
  }

  std::string buf;

 private:
  int fd_;
  Clock::time_point deadline_;
  size_t most_;
};

// The chunked body at the start of `bytes`, or none while it is not all there.
base::Result<std::optional<std::string>> Dechunk(std::string_view bytes, size_t most) {
  const base::Error bad = base::Error::New("the door's answer has a broken chunk");
  std::string body;
  // Begins at the first chunk on every call. "5\r\nhello\r\n0\r\n\r\n" gives "hello"; cut off
  // after "hel" it gives none, meaning more must be read, while a size that is no hex number is an
  // error.
  for (;;) {
    size_t eol = bytes.find("\r\n");
    if (eol == std::string_view::npos) return std::optional<std::string>();
    std::string_view line = bytes.substr(0, eol);
    // Anything after a semicolon is a chunk extension and is ignored.
    std::string_view size_text = Trim(line.substr(0, line.find(';')));
    auto size = Number(size_text, 16);
    if (!size) return bad;
    bytes.remove_prefix(eol + 2);
    if (*size == 0) return std::optional<std::string>(std::move(body));
    if (body.size() + *size > most) {
      return base::Error::New("the answer is over the " + std::to_string(most) +
                              " bytes it may hold");
    }
    // The 2 counts the CR LF that closes the chunk's data.
    if (bytes.size() < *size + 2) return std::optional<std::string>();
    body.append(bytes.substr(0, *size));
    bytes.remove_prefix(*size + 2);
  }
}

// Fills `answer` once `bytes` hold all of it (`ended`: the connection is over), and says whether
// they did; false while more is to come.
base::Result<bool> Framed(std::string_view bytes, bool ended, size_t most, HttpAnswer& answer) {
  const base::Error over =
      base::Error::New("the answer is over the " + std::to_string(most) + " bytes it may hold");
  for (;;) {
    size_t end = bytes.find("\r\n\r\n");
    if (end == std::string_view::npos) {
      if (bytes.size() > kMaxHead) return base::Error::New("the door's answer head is too long");
      if (ended)
        return bytes.empty() ? ErrUnanswered : base::Error::New("the door's answer broke off");
      return false;
    }
    TAVRY_ASSIGN_OR_RETURN(Head head, ParseHead(bytes.substr(0, end)));
    std::string_view rest = bytes.substr(end + 4);
    // An interim answer has no body, so the next head starts right after its blank line.
    if (head.status >= 100 && head.status < 200) {  // an interim answer: the real one follows
      bytes = rest;
      continue;
    }
    // Set before the body is known to be complete, so `answer` means something only once true is
    // returned.
    answer.status = head.status;
    // Reuse needs a body that marks its own end, by chunks or by a length. One that runs until the
    // connection closes uses the connection up.
    answer.keep = !head.close && head.http11 && (head.chunked || head.length);
    // Tested before the length, so chunked framing wins when an answer has both.
    if (head.chunked) {
      TAVRY_ASSIGN_OR_RETURN(std::optional<std::string> body, Dechunk(rest, most));
      if (body) {
        answer.body = std::move(*body);
        return true;
      }
      if (ended) return base::Error::New("the door's answer ended within a chunk");
      return false;
    }
    if (head.length) {
      // An oversized answer is refused on its stated length, without waiting for the body.
      if (*head.length > most) return over;
      if (rest.size() >= *head.length) {
        answer.body = std::string(rest.substr(0, *head.length));
        return true;
      }
      if (ended) return base::Error::New("the door's answer ended before its length");
      return false;
    }
    // With neither chunks nor a length, only the end of the connection marks the end of the body.
    if (!ended) return false;
    if (rest.size() > most) return over;
    answer.body = std::string(rest);
    return true;
  }
}

}  // namespace

base::Result<HttpAnswer> ParseAnswer(std::string_view bytes, size_t most) {
  HttpAnswer answer;
  // With `ended` true Framed returns either true or an error, never false, so the flag need not be
  // looked at.
  TAVRY_RETURN_IF_ERROR(Framed(bytes, true, most, answer));
  return answer;
}

base::Result<int> DialSocket(const std::string& socket) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // An equal size is refused too, because the closing NUL needs a place; the zeroed `addr`
  // supplies it.
  if (socket.size() >= sizeof addr.sun_path) {
    return base::Error::New("the socket path is too long: " + socket);
  }
  std::memcpy(addr.sun_path, socket.data(), socket.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::OsError("socket", "", errno);
  // Connecting to a Unix socket does not wait on a peer that listens: it succeeds or fails at once.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // Kept before close, which may overwrite errno.
    int err = errno;
    ::close(fd);
    return base::OsError("connect", socket, err);
  }
  // The caller now owns the descriptor and has to close it.
  return fd;
}

base::Result<HttpAnswer> Exchange(int fd, std::string_view request, Clock::time_point deadline,
                                  size_t most) {
  TAVRY_RETURN_IF_ERROR(SendAll(fd, request, deadline));
  Reader reader(fd, deadline, most);
  HttpAnswer answer;
  for (;;) {
    TAVRY_ASSIGN_OR_RETURN(bool more, reader.More());
    // When More reports the end, Framed is asked once more with `ended` true. It then answers or
    // fails, so the loop cannot go on reading a closed connection.
    TAVRY_ASSIGN_OR_RETURN(bool whole, Framed(reader.buf, !more, most, answer));
    if (whole) return answer;
  }
}

}  // namespace tavry::cli
