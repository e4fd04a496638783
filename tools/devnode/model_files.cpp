/*
 * Serves files two levels below a directory over HTTP/1.1 on an already open connection, with
 * switches that spoil the answers on purpose. For each request Serve parses the head through
 * ConnStream, counts it, turns the target into a path, opens the file and settles status and
 * length. It writes the header through Beast, then SendBody writes the file's bytes straight to
 * the connection. The request counts are changed and read under one mutex, which is not held while
 * a file is sent.
 */
#include "devnode/model_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace tavry::devnode {

namespace http = boost::beast::http;

namespace {

// A base::NetConn as the synchronous stream Beast reads and writes.
class ConnStream {
 public:
  explicit ConnStream(base::NetConn& conn) : conn_(conn) {}

  template <typename Buffers>
  size_t read_some(const Buffers& buffers, boost::system::error_code& ec) {
    ec = {};
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers); ++it) {
      boost::asio::mutable_buffer b = *it;
      // Reading into an empty buffer could return 0, which the check below takes for the end of
      // the stream.
      if (b.size() == 0) continue;
      auto got = conn_.Read(std::span(static_cast<char*>(b.data()), b.size()));
      if (!got.ok() || *got == 0) {
        ec = boost::asio::error::eof;
        return 0;
      }
      return *got;
    }
    return 0;
  }
  template <typename Buffers>
  size_t read_some(const Buffers& buffers) {
    boost::system::error_code ec;
    return read_some(buffers, ec);
  }
  template <typename Buffers>
  size_t write_some(const Buffers& buffers, boost::system::error_code& ec) {
    ec = {};
    size_t n = 0;
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers); ++it) {
      boost::asio::const_buffer b = *it;
      if (!conn_.Write(std::string_view(static_cast<const char*>(b.data()), b.size())).ok()) {
        ec = boost::asio::error::broken_pipe;
        return n;
      }
      // Counts whole buffers: after a failed Write, n covers just the buffers before it.
      n += b.size();
    }
    return n;
  }
  template <typename Buffers>
  size_t write_some(const Buffers& buffers) {
    boost::system::error_code ec;
    return write_some(buffers, ec);
  }

 private:
  base::NetConn& conn_;
};

// "/models/NAME/FILE" with plain names, or none.
std::optional<std::string> RelativePath(std::string_view target) {
  constexpr std::string_view kPrefix = "/models/";
  if (target.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view rest = target.substr(kPrefix.size());
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view name = rest.substr(0, slash), file = rest.substr(slash + 1);
  // "/models/tiny/a.bin" gives "tiny/a.bin", while "/models/a/b/c" fails on the slash in "b/c".
  // Nothing is percent-decoded, so a name with "%" is refused rather than looked up.
  for (std::string_view part : {name, file}) {
    if (part.empty() || part == "." || part == ".." ||
        part.find_first_of("/\\?#%") != std::string_view::npos) {
      return std::nullopt;
    }
  }
  return std::string(rest);
}

// An open regular file and its size, closed with the object.
struct OpenFile {
  int fd = -1;
  uint64_t size = 0;
  OpenFile() = default;
  // A copy would close the same descriptor twice.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  bool Open(const std::string& path) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    // Type and size come from the open descriptor, so they hold for the file that is read even if
    // the path is replaced meanwhile. On failure the destructor still closes fd.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size = static_cast<uint64_t>(st.st_size);
    return true;
  }
};

// The start N of "bytes=N-", or none.
std::optional<uint64_t> RangeStart(std::string_view range) {
  constexpr std::string_view kBytes = "bytes=";
  // A bare "bytes=" ends in "=" and stops here, so the length computed below cannot wrap.
  // "bytes=0-499" and "bytes=-500" give none too.
  if (range.substr(0, kBytes.size()) != kBytes || range.empty() || range.back() != '-') {
    return std::nullopt;
  }
  std::string_view digits = range.substr(kBytes.size(), range.size() - kBytes.size() - 1);
  // Eighteen digits stay below 10^18, so the sum cannot overflow 64 bits.
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

}  // namespace

// The key is the request target as sent, such as "/models/tiny/a.bin", not the path below the
// directory.
ModelRequests ModelFiles::Requests(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = requests_.find(path);
  return it == requests_.end() ? ModelRequests{} : it->second;
}

void ModelFiles::Serve(base::NetConn& conn, char first) {
  ConnStream stream(conn);
  boost::beast::flat_buffer buffer(64 << 10);  // a request's head is far below this
  // Puts the byte handed in ahead of what is read from conn, so the parser sees it as the start of
  // the first request.
  auto opening = buffer.prepare(1);
  static_cast<char*>(opening.data())[0] = first;
  buffer.commit(1);
  for (;;) {
    http::request_parser<http::empty_body> parser;
    parser.header_limit(16 << 10);
    boost::system::error_code ec;
    http::read(stream, buffer, parser, ec);
    if (ec) return;
    const auto& req = parser.get();
    bool head = req.method() == http::verb::head;
    std::string target(req.target());
    std::string range(req[http::field::range]);
    {
      // Counted before the lookup, so targets answered with 404 are included.
      std::lock_guard lock(mu_);
      ModelRequests& counted = requests_[target];
      if (head) {
        counted.heads++;
      } else {
        counted.gets++;
        counted.last_range = range;
      }
    }
    http::response<http::empty_body> res;
    res.version(11);
    res.keep_alive(req.keep_alive());
    std::optional<std::string> rel = RelativePath(target);
    OpenFile file;
    bool found = rel && (head || req.method() == http::verb::get) && file.Open(dir_ + "/" + *rel);
    // With extra_byte, a 1000-byte file is announced as 1001: "bytes=500-" gets "bytes
    // 500-1000/1001" and a length of 501.
    uint64_t size = file.size + (faults_.extra_byte ? 1 : 0);
    uint64_t from = 0;
    bool body = found && !head;
    if (!found) {
      res.result(http::status::not_found);
      res.content_length(0);
    } else {
      std::optional<uint64_t> start = head || faults_.no_range ? std::nullopt : RangeStart(range);
      res.result(http::status::ok);
      // An empty file also lands here, as 0 >= 0, so size - 1 below cannot wrap.
      if (start && (faults_.always_416 || *start >= size)) {
        res.result(http::status::range_not_satisfiable);
        res.set(http::field::content_range, "bytes */" + std::to_string(size));
        body = false;
      } else if (start) {
        from = *start;
        res.result(http::status::partial_content);
        res.set(http::field::content_range, "bytes " + std::to_string(from) + "-" +
                                                std::to_string(size - 1) + "/" +
                                                std::to_string(size));
      }
      res.content_length(res.result() == http::status::range_not_satisfiable ? 0 : size - from);
    }
    http::response_serializer<http::empty_body> sr(res);
    http::write_header(stream, sr, ec);
    if (ec) return;
    // After a short body the announced length is unmet, so the connection cannot carry another
    // response.
    if (body && !SendBody(conn, file.fd, file.size, from)) return;
    if (!res.keep_alive()) return;
  }
}

bool ModelFiles::SendBody(base::NetConn& conn, int fd, uint64_t size, uint64_t from) const {
  uint64_t end = size + (faults_.extra_byte ? 1 : 0);
  // The cut counts from the start of this response: from 500 with cut_after 100 it stops at offset
  // 600. Zero turns it off.
  uint64_t limit = faults_.cut_after != 0 ? std::min(end, from + faults_.cut_after) : end;
  // About a twentieth of a second per piece: a rate of 1000000 gives 50000 bytes every 50 ms. The
  // minimum of 1 keeps rates below 20 from giving empty pieces, with which the loop would not
  // advance.
  size_t piece = faults_.rate != 0 ? std::max<size_t>(1, faults_.rate / 20) : size_t{256} << 10;
  piece = std::min(piece, size_t{256} << 10);
  std::vector<char> buf(piece);
  auto started = std::chrono::steady_clock::now();
  for (uint64_t at = from; at < end;) {
    if (at >= limit) {
      (void)conn.Close();
      return false;
    }
    size_t n = static_cast<size_t>(std::min<uint64_t>(piece, limit - at));
    size_t got = 0;
    if (at < size) {
      ssize_t r = ::pread(fd, buf.data(), std::min<uint64_t>(n, size - at), static_cast<off_t>(at));
      // Zero means the file has shrunk since it was opened, so the promised length cannot be met.
      if (r <= 0) return false;
      got = static_cast<size_t>(r);
    } else {
      buf[0] = 'x';  // the extra byte
      got = 1;
    }
    // Flips the lowest bit of the middle byte, found by file offset: in a 1000-byte file that is
    // byte 500, so a response starting at 600 goes out unchanged.
    if (faults_.flip_byte && size / 2 >= at && size / 2 < at + got) buf[size / 2 - at] ^= 0x01;
    if (!conn.Write(std::string_view(buf.data(), got)).ok()) return false;
    at += got;
    if (faults_.rate != 0) {
      // Paced against the start, so the rate holds over the whole body.
      std::this_thread::sleep_until(
          started + std::chrono::microseconds((at - from) * 1000000 / faults_.rate));
    }
  }
  return true;
}

}  // namespace tavry::devnode
