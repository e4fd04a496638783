/*
 * Pins down the address rules with tables of inputs and expected results, so a new form is mostly
 * a new row. The functions are plain calls on text and nothing is dialled, so the tests share no
 * state and can run in any order. One test covers ParseWsUrl from ws_handshake.h, whose bracket
 * rules must agree with those of SplitHostPort.
 */
#include "wsconn/node_address.h"

#include <gtest/gtest.h>

#include "wsconn/ws_handshake.h"

namespace tavry::wsconn {
namespace {

// `dialled` is filled in for refused texts too, because NativeCloudUrl reports no error: it hands
// back what it cannot read as a bare address.
struct AddressCase {
  const char* text;
  bool valid;
  const char* dialled;  // NativeCloudUrl
};

TEST(NodeAddressTest, FormsAreValidatedAndBroughtToTheirDialledForm) {
  const AddressCase cases[] = {
      {"", true, ""},
      {"  node.example  ", true, "node.example:9443"},
      {"tls://node.example", true, "node.example:9443"},
      {"node.example:8443", true, "node.example:8443"},
      {"::1", true, "[::1]:9443"},
      {"[::1]:8443", true, "[::1]:8443"},
      {"node.example:0", false, "node.example:0"},
      {"node.example:65536", false, "node.example:65536"},
      {"node.example:https", false, "node.example:https"},
      {"node.example:", false, "node.example:"},
      {"node example", false, "node example"},
      {"node.example/path", false, "node.example/path"},
      {"tcp://127.0.0.1:7000", true, "tcp://127.0.0.1:7000"},
      {"tcp://127.9.9.9:7000", true, "tcp://127.9.9.9:7000"},
      {"tcp://localhost:7000", true, "tcp://localhost:7000"},
      {"tcp://localhost", true, "tcp://localhost"},
      {"ws://[::1]:8080/sync", true, "ws://[::1]:8080/sync"},
      {"ws://[::ffff:127.0.0.1]:8080", true, "ws://[::ffff:127.0.0.1]:8080"},
      {"tcp://10.0.0.1:7000", false, "tcp://10.0.0.1:7000"},
      {"ws://node.example/sync", false, "ws://node.example/sync"},
      {"ws://localhost.example:80", false, "ws://localhost.example:80"},
      {"tcp://", false, "tcp://"},
      {"tls://", false, "tls://"},
      {"ws://", false, "ws://"},
      {"wss://", false, "wss://"},
      {"tls://what ever", true, "tls://what ever"},
      {"wss://anything at all", true, "wss://anything at all"},
      {"TCP://127.0.0.1:7000", false, "TCP://127.0.0.1:7000"},
      {"http://node.example", false, "http://node.example"},
  };
  // Each row goes through both functions, and the text is printed on failure to tell the rows
  // apart.
  for (const AddressCase& c : cases) {
    EXPECT_EQ(ValidNodeAddress(c.text), c.valid) << c.text;
    EXPECT_EQ(NativeCloudUrl(c.text), c.dialled) << c.text;
  }
}

TEST(NodeAddressTest, PlainTextOnlyToThisMachine) {
  // A bare address is dialled over TLS, so the plaintext rule has nothing to refuse, whatever the
  // host.
  EXPECT_TRUE(PlaintextAllowed("node.example:9443"));
  EXPECT_TRUE(PlaintextAllowed("wss://node.example"));
  EXPECT_TRUE(PlaintextAllowed(" tcp://127.0.0.1:1 "));
  // The colon belongs to the path; taking it as the start of a port would give the host
  // "localhost/x" and a refusal.
  EXPECT_TRUE(PlaintextAllowed("ws://localhost/x:y"));
  EXPECT_FALSE(PlaintextAllowed("tcp://192.168.1.2:1"));
  EXPECT_FALSE(PlaintextAllowed("ws://[::2]:80"));
  // ::1 itself is loopback, but the zone after "%" makes the host count as another machine.
  EXPECT_FALSE(PlaintextAllowed("ws://[::1%lo]:80"));
}

TEST(NodeAddressTest, SplitHostPortErrors) {
  EXPECT_EQ(SplitHostPort("localhost").error().Text(),
            "address localhost: missing port in address");
  // More than one colon without brackets is ambiguous, so it is an error and not a host "a:b" with
  // port "c".
  EXPECT_EQ(SplitHostPort("a:b:c").error().Text(), "address a:b:c: too many colons in address");
  EXPECT_EQ(SplitHostPort("[::1]").error().Text(), "address [::1]: missing port in address");
  // The host comes out without its brackets, the form that IsLoopback and NodeAddress expect.
  base::Result<HostPort> ok = SplitHostPort("[::1]:80");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->host, "::1");
  EXPECT_EQ(ok->port, "80");
}

TEST(WsUrl, BracketsStandOnlyAroundAnIPv6Literal) {
  // In this text the brackets pair up around a lone "[", so finding a closing bracket is not
  // enough; the host between them must hold none.
  EXPECT_FALSE(ParseWsUrl("ws://[[]:").ok());
  EXPECT_FALSE(ParseWsUrl("ws://a]b:80").ok());
  EXPECT_FALSE(ParseWsUrl("wss://[a[b]/").ok());
  // The well-formed case guards against a parser that refuses brackets altogether.
  ASSERT_TRUE(ParseWsUrl("ws://[::1]:80").ok());
  EXPECT_EQ(ParseWsUrl("ws://[::1]:80")->host, "::1");
}

TEST(WebOrigin, DropsSchemePathAndAPortUnlessTheHostIsLoopback) {
  const std::pair<const char*, const char*> cases[] = {
      {"relay.tavry.app:9443", "relay.tavry.app"},
      {"tls://node.example:8443/", "node.example"},
      {"https://node.example/some/path", "node.example"},
      {"node.example", "node.example"},
      {"127.0.0.1:40123", "127.0.0.1:40123"},
      {"tls://localhost:9443", "localhost:9443"},
      {"wss://[::1]:8080/x", "[::1]:8080"},
      {"tcp://127.0.0.1:7001/", "127.0.0.1:7001"},
      {"localhost:5", "localhost:5"},
      {"[::1]:5", "[::1]:5"},
      {"node.example:9443", "node.example"},
      {"tcp://https://node.example:1/", "node.example"},
      {"http://10.0.0.1:80", "10.0.0.1"},
      {"", ""},
      {"https:///path", ""},
  };
  for (const auto& [address, origin] : cases) EXPECT_EQ(WebOrigin(address), origin) << address;
}

TEST(IsLoopbackHost, OnlyThisMachine) {
  for (const char* host : {"localhost", "127.0.0.1", "127.8.9.1", "::1", "::ffff:127.0.0.1"}) {
    EXPECT_TRUE(IsLoopbackHost(host)) << host;
  }
  // Near misses: a longer name that starts with localhost, the address next to ::1, a zone, an
  // empty host, and ::1 still in its brackets, which callers have to strip first.
  for (const char* host : {"localhost.example", "10.0.0.1", "::2", "::1%lo", "", "[::1]"}) {
    EXPECT_FALSE(IsLoopbackHost(host)) << host;
  }
}

}  // namespace
}  // namespace tavry::wsconn
