/*
 * Exercises dialing, reading, writing and closing over real loopback sockets. RawServer plays the
 * node byte by byte: its callback answers the upgrade, sends prepared frames and then ends the
 * stream, while the test dials, drains the connection and compares both the bytes and the final
 * error. Tests that need a working peer use TestServer with Echo, or a Beast server for TLS. The
 * two AsioConnTest cases cover how deadlines, Close and a stop request end a waiting call.
 */
#include "wsconn/ws_conn.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <stop_token>
#include <string>
#include <thread>

#include "wsconn/dial.h"
#include "wsconn/test_pki_test_util.h"
#include "wsconn/test_server_test_util.h"
#include "wsconn/tls_config.h"
#include "wsconn/ws_handshake.h"

namespace tavry::wsconn {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// A server that speaks WebSocket by hand, to send what a well-behaved one never would. It takes
// one connection on 127.0.0.1 and runs `serve` on its socket.
class RawServer {
 public:
  // Binds and listens before the thread starts, so a client may dial as soon as the constructor
  // returns: the kernel queues the connection until accept picks it up.
  explicit RawServer(std::function<void(int fd)> serve) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    EXPECT_EQ(bind(listen_fd_, reinterpret_cast<sockaddr*>(&at), size), 0);
    EXPECT_EQ(listen(listen_fd_, 4), 0);
    // The bind asked for port 0, which lets the kernel choose a free port; the chosen number is
    // known only after this call.
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&at), &size);
    port_ = ntohs(at.sin_port);
    thread_ = std::jthread([this, serve = std::move(serve)] {
      int fd = accept(listen_fd_, nullptr, nullptr);
      // Reached when the destructor shuts the listener down before a client has come.
      if (fd < 0) return;
      serve(fd);
      close(fd);
    });
  }
  // The shutdown wakes a thread still blocked in accept. The join comes before the close so that
  // the thread cannot use a descriptor number already released. It also waits for `serve` to
  // return, so a callback that never ends would hang the test here.
  ~RawServer() {
    shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    close(listen_fd_);
  }
  std::string Url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/sync"; }

 private:
  int listen_fd_;
  uint16_t port_ = 0;
  std::jthread thread_;
};

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a client that has gone
// into an error return instead of a SIGPIPE that would end the test process. A failure is dropped,
// as the tests judge what the client sees.
void Send(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Ends the server's side as a peer that reads what the client still sends, so that the client's
// answer to a close frame finds the socket open.
void Finish(int fd) {
  // Half-closing lets the client see the end of the stream while this side goes on reading. A full
  // close with unread input could reset the connection and cost the client bytes it has not read
  // yet.
  shutdown(fd, SHUT_WR);
  char buffer[4096];
  while (recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
}

// Reads one byte at a time so that nothing after the blank line is consumed. If the peer closes
// early, the partial head comes back.
std::string ReadHead(int fd) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1) head += c;
  return head;
}

// Matches the name case-sensitively with exactly ": " after it, and gives "" when the field is
// missing. The 4 skips the leading CRLF and the ": ", so for "User-Agent" the value starts 14
// characters after the match.
std::string Header(const std::string& head, const std::string& name) {
  size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  at += name.size() + 4;
  return head.substr(at, head.find("\r\n", at) - at);
}

// Answers the client's upgrade; with `pick` the answer names the subprotocol.
std::string Upgrade(int fd, bool pick) {
  std::string head = ReadHead(fd);
  // RFC 6455 has the server prove it read the request: it appends this fixed text to the client's
  // key and returns the Base64 of the SHA-1. A client refuses the upgrade when the value does not
  // match.
  std::string key = Header(head, "Sec-WebSocket-Key") + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
  unsigned char accept[64];
  // The 20-byte digest becomes 28 characters and a terminating NUL, which fits the array and lets
  // it be read as a C string below.
  EVP_EncodeBlock(accept, digest, SHA_DIGEST_LENGTH);
  std::string answer =
      std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n") +
      "Connection: Upgrade\r\nSec-WebSocket-Accept: " + reinterpret_cast<char*>(accept) + "\r\n";
  if (pick) answer += "Sec-WebSocket-Protocol: tavry.sync.v1\r\n";
  Send(fd, answer + "\r\n");
  return head;
}

// A server frame (unmasked) whose header claims `length` bytes, followed by `payload`.
std::string Frame(int opcode, std::string_view payload, uint64_t length, bool fin = true) {
  // The top bit marks the last fragment and the low four bits hold the opcode: a final binary
  // frame starts with 0x82, an unfinished one with 0x02.
  std::string out(1, static_cast<char>((fin ? 0x80 : 0) | opcode));
  // Up to 125 the length sits in the second byte itself; 126 and 127 there announce a 16-bit or
  // 64-bit big-endian length instead. A length of 300 gives 126, 1, 44. `length` is not checked
  // against the payload, so a test can claim more than it sends.
  if (length < 126) {
    out += static_cast<char>(length);
  } else if (length < 65536) {
    out += static_cast<char>(126);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length);
  } else {
    out += static_cast<char>(127);
    // For 16777217 the eight bytes are 0, 0, 0, 0, 1, 0, 0, 1.
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>(length >> shift);
  }
  return out + std::string(payload);
}
std::string Binary(std::string_view payload) { return Frame(2, payload, payload.size()); }
// The body starts with the status in big-endian order, so 1000 becomes 0x03 0xE8. Keep `reason`
// within 123 bytes: RFC 6455 caps a control frame's payload at 125.
std::string CloseFrame(int status, std::string_view reason) {
  std::string body{static_cast<char>(status >> 8), static_cast<char>(status)};
  body += reason;
  return Frame(8, body, body.size());
}

// Reads until the stream fails; gives the bytes and the failure.
std::pair<std::string, base::Error> Drain(base::NetConn& conn) {
  std::string got;
  char buffer[4096];
  // An error is the only way out, so the server must end the stream or the test hangs.
  while (true) {
    base::Result<size_t> n = conn.Read(buffer);
    if (!n.ok()) return {got, n.error()};
    got.append(buffer, *n);
  }
}

// Data that came before the end must be delivered whatever the end is. Statuses 1000 and 1001, and
// a socket closed between messages, count as a plain end of stream; a cut message, another status
// or a broken rule gives its own error.
TEST(WsConnTest, ReadsRunAcrossMessagesAndEndAsThePeerEnds) {
  struct Case {
    const char* name;
    std::string sent;  // after the upgrade, then the server's socket closes
    std::string data;
    std::string error;  // "EOF" for base::ErrEndOfStream, "unexpected EOF" for a cut message
  };
  // The empty message must neither end the stream nor add data. In the cut message the header
  // claims 100 bytes and 3 follow, and those 3 are still delivered. The oversized message is a
  // header alone, so its error has to come from the claimed length.
  const Case cases[] = {
      {"messages and a normal close",
       Binary("ab") + Binary("") + Binary("cde") + CloseFrame(1000, ""), "abcde", "EOF"},
      {"a message in fragments",
       Frame(2, "ab", 2, false) + Frame(0, "cd", 2) + CloseFrame(1001, ""), "abcd", "EOF"},
      {"socket closed between messages", Binary("ab"), "ab", "EOF"},
      {"socket closed inside a message", Binary("ab") + Frame(2, "xyz", 100), "abxyz",
       "unexpected EOF"},
      {"an abnormal close", Binary("ab") + CloseFrame(1011, "node \"restarting\""), "ab",
       "websocket: the peer closed the connection with status 1011 \"node \\\"restarting\\\"\""},
      {"a text message", Binary("ab") + Frame(1, "hi", 2), "ab",
       "websocket: a text message on a binary stream"},
      {"a message over 16 MiB", Binary("ab") + Frame(2, "", kMaxMessage + 1), "ab",
       "websocket: a message over 16777216 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Destroyed at the end of each pass, which joins its thread, so the captured `c` outlives its
    // use.
    RawServer server([&](int fd) {
      Upgrade(fd, true);
      Send(fd, c.sent);
      Finish(fd);
    });
    base::Result<std::unique_ptr<base::NetConn>> conn = DialCloud(server.Url());
    ASSERT_TRUE(conn.ok()) << conn.error().Text();
    auto [data, error] = Drain(**conn);
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(error.Text(), c.error);
  }
}

// The accepting side of the limit: 16777216 bytes pass here, while the table above has 16777217
// refused.
TEST(WsConnTest, AMessageOfExactly16MiBIsTaken) {
  std::string message(kMaxMessage, 'm');
  RawServer server([&](int fd) {
    Upgrade(fd, true);
    Send(fd, Binary(message) + CloseFrame(1000, ""));
    Finish(fd);
  });
  base::Result<std::unique_ptr<base::NetConn>> conn = DialCloud(server.Url());
  ASSERT_TRUE(conn.ok()) << conn.error().Text();
  auto [data, error] = Drain(**conn);
  EXPECT_EQ(data.size(), message.size());
  EXPECT_EQ(error, base::ErrEndOfStream);
}

TEST(WsConnTest, TheDialOffersOnlyTheSubprotocolAndRefusesAServerThatPicksNone) {
  // Carries the request head from the server's thread to the test; `get` below waits for it, since
  // the dial may return first.
  std::promise<std::string> request;
  RawServer server([&](int fd) { request.set_value(Upgrade(fd, false)); });
  base::Result<std::unique_ptr<base::NetConn>> conn = DialCloud(server.Url());
  std::string head = request.get_future().get();
  ASSERT_FALSE(conn.ok());
  EXPECT_TRUE(base::Is(conn.error(), ErrUnreachable));
  // The innermost part is ClientUpgrade's own error; the text before it is added by the layers
  // above, and base::Is still finds ErrUnreachable through them.
  EXPECT_EQ(conn.error().Text(),
            "could not reach the sync node: cloud: websocket dial: websocket: the node did not "
            "pick the subprotocol \"tavry.sync.v1\"");
  EXPECT_EQ(Header(head, "Sec-WebSocket-Protocol"), "tavry.sync.v1");
  // Header gives "" for a missing field, so this checks that ClientUpgrade removed Beast's default
  // agent.
  EXPECT_EQ(Header(head, "User-Agent"), "");
}

TEST(WsConnTest, ARefusalShowsTheFirstKiBOfTheNodesText) {
  std::string body(3000, 'n');
  RawServer server([&](int fd) {
    ReadHead(fd);
    Send(fd, "HTTP/1.1 403 Forbidden\r\nContent-Length: 3000\r\n\r\n" + body);
  });
  base::Result<std::unique_ptr<base::NetConn>> conn = DialCloud(server.Url());
  ASSERT_FALSE(conn.ok());
  // Of the 3000 bytes 1024 are shown, and the dots outside the closing quote mark the cut.
  EXPECT_EQ(conn.error().Text(),
            "could not reach the sync node: cloud: websocket dial: the node answered 403 "
            "Forbidden: \"" +
                std::string(1024, 'n') + "\"...");
}

TEST(WsConnTest, AServerRefusesAClientThatOffersNoSubprotocol) {
  TestServer server(Transport::kWebSocket, nullptr, Echo);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  at.sin_port = htons(server.port());
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  // A complete upgrade request apart from Sec-WebSocket-Protocol, which leaves the missing offer
  // as the reason for the 400.
  Send(fd,
       "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  EXPECT_THAT(ReadHead(fd), ::testing::StartsWith("HTTP/1.1 400 Bad Request"));
  close(fd);
}

// A reader refuses a message over kMaxMessage, so these kMaxMessage + 5 bytes can arrive only if
// Write splits them into several messages.
TEST(WsConnTest, AWriteOverTheMessageLimitArrivesWhole) {
  TestServer server(Transport::kWebSocket, nullptr, Echo);
  base::Result<std::unique_ptr<base::NetConn>> conn =
      DialCloud("ws://127.0.0.1:" + std::to_string(server.port()));
  ASSERT_TRUE(conn.ok()) << conn.error().Text();
  std::string big(kMaxMessage + 5, 'b');
  // A different last byte shows a tail that was lost or put out of order.
  big.back() = 'e';
  // Writes on its own thread because the server echoes as it reads: with nobody reading the echo,
  // the socket buffers could fill in both directions and stall both sides.
  std::jthread writer([&] { EXPECT_TRUE((*conn)->Write(big).ok()); });
  std::string back(big.size(), '\0');
  ASSERT_TRUE(base::ReadFull(**conn, back).ok());
  // A plain bool check keeps a failure from printing both 16 MiB strings.
  EXPECT_TRUE(back == big);
}

TEST(WsConnTest, WssRunsTls13AndChecksTheNodesCertificate) {
  namespace beast = boost::beast;
  TestPki pki;
  auto tls = *ServerTlsContext(pki.node_cert, pki.node_key);
  // Never run: the server below makes blocking calls only.
  boost::asio::io_context io;
  Tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
  std::jthread server([&] {
    // One pass for each dial below: the first ends in the TLS handshake, the second goes on to the
    // echo.
    for (int i = 0; i < 2; ++i) {
      boost::system::error_code ec;
      beast::websocket::stream<TlsStream> ws(acceptor.accept(), *tls);
      ws.next_layer().handshake(TlsStream::server, ec);
      if (ec) continue;  // the client that does not trust the root
      // Must be set before accept, which builds the answer; without the subprotocol in it the
      // client would refuse the connection.
      ws.set_option(
          beast::websocket::stream_base::decorator([](beast::websocket::response_type& res) {
            res.set(beast::http::field::sec_websocket_protocol, "tavry.sync.v1");
          }));
      ws.accept(ec);
      beast::flat_buffer buffer;
      ws.read(buffer, ec);
      // The client treats a text message as an error, so the echo has to be binary.
      ws.binary(true);
      ws.write(buffer.data(), ec);
      ws.close(beast::websocket::close_code::normal, ec);
    }
  });
  std::string url = "wss://localhost:" + std::to_string(acceptor.local_endpoint().port()) + "/";
  base::Result<std::unique_ptr<base::NetConn>> untrusted = DialCloud(url);
  ASSERT_FALSE(untrusted.ok());
  EXPECT_THAT(untrusted.error().Text(), HasSubstr("cloud: websocket dial: tls: "));

  // The same URL now succeeds because the test's root is named. The variable is removed before the
  // assertion, so a failed dial cannot leave it set for later tests.
  setenv("TAVRY_CLOUD_CA", pki.ca.c_str(), 1);
  base::Result<std::unique_ptr<base::NetConn>> conn = DialCloud(url);
  unsetenv("TAVRY_CLOUD_CA");
  ASSERT_TRUE(conn.ok()) << conn.error().Text();
  ASSERT_TRUE((*conn)->Write("sealed").ok());
  auto [data, error] = Drain(**conn);
  EXPECT_EQ(data, "sealed");
  EXPECT_EQ(error, base::ErrEndOfStream);
}

// Connections of each transport to a server that reads and never answers.
class QuietServers {
 public:
  // With nothing written yet, Echo has nothing to send back, so a client's read waits, which is
  // the state the deadline and close checks need. The variable stays set for the object's lifetime
  // because the TLS address is dialed later.
  QuietServers()
      : tcp_(Transport::kTcp, nullptr, Echo),
        tls_(Transport::kTls, *ServerTlsContext(pki_.node_cert, pki_.node_key), Echo),
        ws_(Transport::kWebSocket, nullptr, Echo) {
    setenv("TAVRY_CLOUD_CA", pki_.ca.c_str(), 1);
  }
  ~QuietServers() { unsetenv("TAVRY_CLOUD_CA"); }
  std::vector<std::string> Addresses() const {
    return {"tcp://127.0.0.1:" + std::to_string(tcp_.port()),
            "localhost:" + std::to_string(tls_.port()),
            "ws://127.0.0.1:" + std::to_string(ws_.port())};
  }

 private:
  // Must stay declared before the servers: members are built in this order, and `tls_` needs the
  // certificate and key.
  TestPki pki_;
  TestServer tcp_, tls_, ws_;
};

TEST(AsioConnTest, DeadlinesAndCloseEndWaitingCalls) {
  QuietServers servers;
  char buffer[16];
  for (const std::string& address : servers.Addresses()) {
    SCOPED_TRACE(address);
    std::unique_ptr<base::NetConn> conn = *DialCloud(address);
    EXPECT_THAT(conn->LocalAddr(), ::testing::StartsWith("127.0.0.1:"));

    // A deadline already past fails the call and leaves the connection as it was.
    conn->SetReadDeadline(std::chrono::steady_clock::now() - 1s);
    EXPECT_EQ(conn->Read(buffer).error(), base::ErrDeadlineExceeded);
    conn->SetReadDeadline(base::kNoDeadline);
    ASSERT_TRUE(conn->Write("ping").ok());
    // The echo arriving shows that the failed read left the stream usable.
    EXPECT_EQ(*conn->Read(buffer), 4u);

    // Close from another thread wakes a waiting read.
    std::jthread closer([&] {
      // Gives the read below time to start waiting, so that Close meets a call in progress.
      std::this_thread::sleep_for(50ms);
      EXPECT_TRUE(conn->Close().ok());
    });
    EXPECT_EQ(conn->Read(buffer).error(), base::ErrClosed);
    closer.join();
    EXPECT_EQ(conn->Write("x").error(), base::ErrClosed);

    // A deadline that passes while a read waits ends the connection.
    std::unique_ptr<base::NetConn> timed = *DialCloud(address);
    // Uses a fresh connection, since the first is closed. Unlike the deadline already past above,
    // this one expires during the wait.
    timed->SetReadDeadline(std::chrono::steady_clock::now() + 100ms);
    EXPECT_EQ(timed->Read(buffer).error(), base::ErrDeadlineExceeded);
    // Even with the deadline lifted, the write below reports it: the failure stays with the
    // connection.
    timed->SetReadDeadline(base::kNoDeadline);
    EXPECT_EQ(timed->Write("x").error(), base::ErrDeadlineExceeded);
  }
}

TEST(AsioConnTest, AStoppedScopeClosesTheWrappedWebSocket) {
  TestServer server(Transport::kWebSocket, nullptr, Echo);
  base::Result<std::unique_ptr<WebSocket>> ws =
      DialWebSocket("ws://127.0.0.1:" + std::to_string(server.port()) + "/", 10s, "");
  ASSERT_TRUE(ws.ok()) << ws.error().Text();
  std::stop_source scope;
  // The wrapper takes over the WebSocket and ties it to the token, so the stop request below has
  // the effect of a Close from another thread.
  std::unique_ptr<base::NetConn> conn = Wrap(scope.get_token(), std::move(ws).value());
  std::jthread stopper([&] {
    std::this_thread::sleep_for(50ms);
    scope.request_stop();
  });
  char buffer[4];
  EXPECT_EQ(conn->Read(buffer).error(), base::ErrClosed);
}

}  // namespace
}  // namespace tavry::wsconn
