/*
 * Dials servers on this machine through DialCloud and DialCloudMode and checks what comes back:
 * the bytes in order, or the error's base and text. ServiceEcho and ExpectServiceAndEcho are the
 * two ends of one exchange, so a change to the "got " reply must be made in both. TLS tests share
 * the process environment through CloudCa, so the place where one is declared decides which dials
 * see its roots. The last test uses a raw socket instead of a TestServer, because it needs a peer
 * that stays silent.
 */
#include "wsconn/dial.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <thread>

#include "wsconn/node_address.h"
#include "wsconn/test_pki_test_util.h"
#include "wsconn/test_server_test_util.h"
#include "wsconn/tls_config.h"

namespace tavry::wsconn {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Sets TAVRY_CLOUD_CA for one test.
class CloudCa {
 public:
  // The last argument, 1, overwrites an earlier value, so a second CloudCa in the same scope takes
  // over from the first. The destructor unsets the variable and does not put the earlier value
  // back.
  explicit CloudCa(const std::string& file) { setenv("TAVRY_CLOUD_CA", file.c_str(), 1); }
  ~CloudCa() { unsetenv("TAVRY_CLOUD_CA"); }
};

// Reads the service byte, answers with it and then echoes.
void ServiceEcho(base::NetConn& conn) {
  char first = 0;
  // A client that goes away before its service byte ends the exchange here without a test failure;
  // the client's side does the checking.
  if (!base::ReadFull(conn, std::span(&first, 1)).ok()) return;
  if (!conn.Write(std::string("got ") + first).ok()) return;
  Echo(conn);
}

std::string ReadN(base::NetConn& conn, size_t n) {
  // ReadFull fills the buffer it is given, so the string must have its full size beforehand. After
  // a failed read the string still has n bytes, and the caller's comparison then fails as well.
  std::string got(n, '\0');
  base::Result<void> read = base::ReadFull(conn, got);
  EXPECT_TRUE(read.ok()) << read.error().Text();
  return got;
}

// An ASSERT here leaves just this helper, so a test that calls it for several addresses goes on to
// the next one; that is why the failure message carries the address.
void ExpectServiceAndEcho(const std::string& address) {
  base::Result<std::unique_ptr<base::NetConn>> conn = DialCloudMode(address, 'M');
  ASSERT_TRUE(conn.ok()) << address << ": " << conn.error().Text();
  EXPECT_EQ(ReadN(**conn, 5), "got M");
  // 3 MiB is meant to need many reads and writes. Every 4093rd byte is marked with the low 8 bits
  // of its index: 0, 253, 250 and so on, as 4093 mod 256 is 253. The marks repeat after 256 steps,
  // so a lost or swapped block shows up where a plain run of 'x' would hide it.
  std::string big(3 << 20, 'x');
  for (size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>(i);
  ASSERT_TRUE((*conn)->Write(big).ok());
  EXPECT_EQ(ReadN(**conn, big.size()), big);
  EXPECT_TRUE((*conn)->Close().ok());
  // A second Close must succeed too, and a write after it must report ErrClosed rather than a
  // socket error.
  EXPECT_TRUE((*conn)->Close().ok());
  EXPECT_TRUE(base::Is((*conn)->Write("x").error(), base::ErrClosed));
}

TEST(DialTest, EachTransportCarriesTheServiceByteFirstAndThenBytesBothWays) {
  TestPki pki;
  TestServer tcp(Transport::kTcp, nullptr, ServiceEcho);
  TestServer ws(Transport::kWebSocket, nullptr, ServiceEcho);
  TestServer tls(Transport::kTls, *ServerTlsContext(pki.node_cert, pki.node_key), ServiceEcho);
  ExpectServiceAndEcho("tcp://127.0.0.1:" + std::to_string(tcp.port()));
  ExpectServiceAndEcho("tcp://localhost:" + std::to_string(tcp.port()));
  ExpectServiceAndEcho("ws://127.0.0.1:" + std::to_string(ws.port()) + "/sync");
  // Set after the plain dials, which need no roots; the two TLS dials below fail without it.
  CloudCa ca(pki.ca);
  ExpectServiceAndEcho("tls://localhost:" + std::to_string(tls.port()));
  ExpectServiceAndEcho(NativeCloudUrl("127.0.0.1:" + std::to_string(tls.port())));
}

TEST(DialTest, TlsRefusesAnUnknownRootAndAWrongName) {
  TestPki pki;
  TestServer node(Transport::kTls, *ServerTlsContext(pki.node_cert, pki.node_key), Echo);
  TestServer other(Transport::kTls, *ServerTlsContext(pki.other_cert, pki.other_key), Echo);
  std::string node_address = "localhost:" + std::to_string(node.port());

  // No CloudCa exists yet, so the test root is unknown and the chain cannot be completed. The
  // expected text is OpenSSL's own wording for that.
  base::Result<std::unique_ptr<base::NetConn>> unknown = DialCloud(node_address);
  ASSERT_FALSE(unknown.ok());
  EXPECT_TRUE(base::Is(unknown.error(), ErrUnreachable));
  EXPECT_THAT(unknown.error().Text(), StartsWith("could not reach the sync node: tls: "));
  EXPECT_THAT(unknown.error().Text(), HasSubstr("unable to get local issuer certificate"));

  CloudCa ca(pki.ca);
  // The same address now succeeds, which shows that the missing root caused the failure above.
  EXPECT_TRUE(DialCloud(node_address).ok());
  // The root is still in place here, so what the dial must object to is the name: the certificate
  // presented is not one for localhost.
  base::Result<std::unique_ptr<base::NetConn>> wrong =
      DialCloud("localhost:" + std::to_string(other.port()));
  ASSERT_FALSE(wrong.ok());
  EXPECT_THAT(wrong.error().Text(), HasSubstr("hostname mismatch"));
  // Replaces the value set by `ca`, which is still in scope. The node that was reached a moment
  // ago must now be refused, so the roots of the earlier dial may not linger.
  CloudCa unreadable(pki.dir + "/missing.pem");
  EXPECT_FALSE(DialCloud(node_address).ok());
}

// Dials share a client context while the roots' file stays as it was; a file rewritten in place
// is read anew, so a root taken out of it is trusted no more.
TEST(DialTest, ARootsFileChangedInPlaceIsReadAnew) {
  // Two separate authorities: `pki` signs the node's certificate, while `other` supplies the
  // replacement root and the directory for the file.
  TestPki pki, other;
  TestServer node(Transport::kTls, *ServerTlsContext(pki.node_cert, pki.node_key), Echo);
  const std::string address = "localhost:" + std::to_string(node.port());
  const std::string roots = other.dir + "/roots.pem";
  std::filesystem::copy_file(pki.ca, roots);
  CloudCa ca(roots);
  EXPECT_TRUE(DialCloud(address).ok());
  EXPECT_TRUE(DialCloud(address).ok());
  std::filesystem::copy_file(other.ca, roots, std::filesystem::copy_options::overwrite_existing);
  // Moves the file's time on by a second, so that the change is visible even if both copies fall
  // within one tick of the file system's clock.
  std::filesystem::last_write_time(
      roots, std::filesystem::last_write_time(roots) + std::chrono::seconds(1));
  EXPECT_FALSE(DialCloud(address).ok());
}

TEST(DialTest, RefusalsBeforeAnyTraffic) {
  base::Result<std::unique_ptr<base::NetConn>> remote = DialCloud("tcp://192.0.2.1:7000");
  ASSERT_FALSE(remote.ok());
  EXPECT_EQ(remote.error(), ErrPlaintextRefused);

  // localhost passes the plaintext rule, so this failure comes from splitting host and port and is
  // wrapped in ErrUnreachable.
  base::Result<std::unique_ptr<base::NetConn>> no_port = DialCloud("tcp://localhost");
  ASSERT_FALSE(no_port.ok());
  EXPECT_TRUE(base::Is(no_port.error(), ErrUnreachable));
  EXPECT_EQ(no_port.error().Text(),
            "could not reach the sync node: address localhost: missing port in address");

  // Nothing is expected to listen on port 1. The check stops before the system's own reason for
  // the failure.
  base::Result<std::unique_ptr<base::NetConn>> ws = DialCloud("ws://127.0.0.1:1/");
  ASSERT_FALSE(ws.ok());
  EXPECT_THAT(ws.error().Text(),
              StartsWith("could not reach the sync node: cloud: websocket dial: dial tcp "
                         "127.0.0.1:1: "));
}

// A node whose port takes connections and never answers the handshake: a stop ends the dial at
// once, one requested from another thread and one requested before the dial began.
TEST(DialTest, AStopEndsADialTheNodeNeverAnswers) {
  // Declared before the jthread below, so the thread is joined before the descriptor it accepts on
  // is closed.
  struct Listener {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ~Listener() { close(fd); }
  } listener;
  const int fd = listener.fd;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  // The port in `at` is still 0, so the system picks a free one, and getsockname then reads it
  // back for the address.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&at), len), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len), 0);
  ASSERT_EQ(listen(fd, 8), 0);
  const std::string address = "127.0.0.1:" + std::to_string(ntohs(at.sin_port));

  std::stop_source stop;
  auto start = std::chrono::steady_clock::now();
  // Once the connection is taken the dial waits for the handshake's answer.
  std::jthread stopper([&] {
    // accept returns once the dial's TCP connect is through, so the stop falls in the handshake.
    // It is requested before the taken socket is closed, so that the dial ends by the stop and not
    // by the peer hanging up.
    int taken = accept(fd, nullptr, nullptr);
    stop.request_stop();
    if (taken >= 0) close(taken);
  });
  base::Result<std::unique_ptr<base::NetConn>> cut = DialCloud(address, stop.get_token());
  ASSERT_FALSE(cut.ok());
  EXPECT_THAT(cut.error().Text(), HasSubstr("Operation canceled"));
  // The dial's own limit is 4 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

  start = std::chrono::steady_clock::now();
  // The source stays stopped, so this dial starts with a stop already requested. No thread accepts
  // this time, and the error must come through DialCloudMode with its base intact.
  base::Result<std::unique_ptr<base::NetConn>> never =
      DialCloudMode(address, 'B', stop.get_token());
  ASSERT_FALSE(never.ok());
  EXPECT_TRUE(base::Is(never.error(), ErrUnreachable));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

}  // namespace
}  // namespace tavry::wsconn
