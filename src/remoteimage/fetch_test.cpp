// Remote pictures from loopback test servers through a test-only address policy: the body limit,
// types by header and by content, names; and loopback refused without the policy, by redirect
// and by name.
#include "remoteimage/fetch.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "remoteimage/address_class.h"

namespace tavry::remoteimage {
namespace {

// The length is given because the bytes contain zeros; without it the string would end after the
// first 8.
const std::string kPng("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16);

// Answers each path with a fixed answer (status line, headers and body); 404 for the rest.
class TestServer {
 public:
  // The socket listens before the thread starts, so a client can connect as soon as the
  // constructor returns. ip is kept as a pointer and must outlive the server; the tests pass
  // literals.
  TestServer(const char* ip, std::map<std::string, std::string> answers)
      : ip_(ip), answers_(std::move(answers)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which lets the system pick a free one; getsockname then reads it back for
    // Url.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    ::inet_pton(AF_INET, ip, &at.sin_addr);
    socklen_t len = sizeof at;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    EXPECT_EQ(::listen(fd_, 16), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &len);
    port_ = ntohs(at.sin_port);
    loop_ = std::thread([this] { Serve(); });
  }
  ~TestServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // The shutdown above wakes the blocked accept with an error, which ends Serve. Without it the
    // join could wait forever.
    loop_.join();
  }
  std::string Url(const std::string& path) const {
    return "http://" + std::string(ip_) + ":" + std::to_string(port_) + path;
  }
  int hits() const { return hits_; }  // requests received

 private:
  void Serve() {
    for (;;) {
      // Connections are served one after another on this thread, and each is closed after a single
      // answer.
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string head;
      char ch;
      while (head.find("\r\n\r\n") == std::string::npos && ::recv(c, &ch, 1, 0) == 1) head += ch;
      // Also guards the substr below, which throws when the text is shorter than its start
      // position.
      if (head.size() < 5) {  // connected, then left without asking
        ::close(c);
        continue;
      }
      ++hits_;
      // For "GET /a.png HTTP/1.1" the path starts at 4 and the next space is at 10, so 6
      // characters are taken: "/a.png".
      std::string path = head.substr(4, head.find(' ', 4) - 4);
      auto it = answers_.find(path);
      std::string out =
          it != answers_.end() ? it->second : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
      for (size_t sent = 0; sent < out.size();) {
        // send may take part of the data, hence the loop. MSG_NOSIGNAL turns a client that has
        // hung up, as after the oversized body, into an error instead of a signal that would end
        // the test program.
        ssize_t n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ::close(c);
    }
  }
  const char* ip_;
  std::map<std::string, std::string> answers_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread loop_;
  // Raised on the server's thread and read on the test's.
  std::atomic<int> hits_{0};
};

// An empty type leaves the Content-Type header out altogether.
std::string Answer(const std::string& type, const std::string& body) {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  if (!type.empty()) head += "Content-Type: " + type + "\r\n";
  return head + "\r\n" + body;
}

// ip is captured by value because the returned function outlives the parameter. The comparison is
// on exact text, so a single address is allowed.
FetchOptions Allow(std::string ip) {
  return {.allow = [ip](std::string_view got) { return got == ip; }, .stop = {}};
}

TEST(FetchRemoteImageTest, SizesTypesAndStatus) {
  // Pads the signature to exactly kMaxPicture bytes; "/over.png" adds one byte, so the two answers
  // sit on either side of the limit.
  std::string at_limit = kPng + std::string(kMaxPicture - kPng.size(), 'p');
  TestServer s("127.0.0.1", {{"/full.png", Answer("image/png", at_limit)},
                             {"/over.png", Answer("image/png", at_limit + "p")},
                             {"/page.php", Answer("text/html; charset=utf-8", kPng)},
                             {"/page.html", Answer("text/html", "<html><body>hi</body></html>")},
                             {"/photo.JPEG", Answer("Image/JPEG; q=1", "\xff\xd8\xff\xe0")}});
  FetchOptions allow = Allow("127.0.0.1");
  auto full = FetchRemoteImage(s.Url("/full.png"), allow);
  ASSERT_TRUE(full.ok()) << full.error().Text();
  EXPECT_EQ(full->media_type, "image/png");
  // Base64 writes 4 characters for each 3 bytes begun: 26,214,400 bytes make 8,738,134 groups, or
  // 34,952,536 characters.
  EXPECT_EQ(full->data.size(), (kMaxPicture + 2) / 3 * 4);
  auto over = FetchRemoteImage(s.Url("/over.png"), allow);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().Text(), "the picture is larger than 25 MB");
  // The header says text/html but the body begins as a PNG, so the type comes from the bytes and
  // ".php" gives way to ".png".
  auto sniffed = FetchRemoteImage(s.Url("/page.php"), allow);
  ASSERT_TRUE(sniffed.ok()) << sniffed.error().Text();
  EXPECT_EQ(sniffed->media_type, "image/png");
  EXPECT_EQ(sniffed->name, "page.png");
  // 16 bytes are five groups of three and one byte over, hence 24 characters ending in "==".
  EXPECT_EQ(sniffed->data, "iVBORw0KGgoAAAANSUhEUg==");
  auto html = FetchRemoteImage(s.Url("/page.html"), allow);
  ASSERT_FALSE(html.ok());
  EXPECT_EQ(html.error().Text(), "the address does not serve a picture");
  // The header alone decides here: its letter case and parameter are dropped, and the extension is
  // lower-cased but stays ".jpeg".
  auto jpeg = FetchRemoteImage(s.Url("/photo.JPEG"), allow);
  ASSERT_TRUE(jpeg.ok()) << jpeg.error().Text();
  EXPECT_EQ(jpeg->media_type, "image/jpeg");
  EXPECT_EQ(jpeg->name, "photo.jpeg");
  // The server has no answer for this path and falls back to its 404.
  auto missing = FetchRemoteImage(s.Url("/none.png"), allow);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text(), "the host answered 404 Not Found");
}

TEST(FetchRemoteImageTest, NotAWebAddress) {
  // A scheme other than http and https, a missing host, and text that is no address. These fail
  // before a transfer is made, so no network is needed, and the message quotes the text untrimmed,
  // as the blank entry shows.
  for (std::string text : {"ftp://example.com/a.png", "https://", "plain words", "  "}) {
    auto got = FetchRemoteImage(text);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(), "not a web address: \"" + text + "\"");
  }
}

TEST(FetchRemoteImageTest, ThisComputerIsRefused) {
  TestServer home("127.0.0.1", {{"/a.png", Answer("image/png", kPng)}});
  // "/hop" is on the allowed server and points to the refused one, so the first connection passes
  // and the refusal has to come from the second.
  TestServer other("127.0.0.2", {{"/hop", "HTTP/1.1 302 Found\r\nLocation: " + home.Url("/a.png") +
                                              "\r\nContent-Length: 0\r\n\r\n"},
                                 {"/b.png", Answer("image/png", kPng)}});
  // The policy a test allows: only the second server.
  FetchOptions only_other = Allow("127.0.0.2");
  // Shows that the policy does let this server through, so the refusals below are not caused by a
  // server that cannot be reached.
  ASSERT_TRUE(FetchRemoteImage(other.Url("/b.png"), only_other).ok());
  // The third address takes the port and path after the last ':' of home's URL and puts them
  // behind a host name, so the check must work on what the name resolves to.
  for (const std::string& url :
       {other.Url("/hop"), home.Url("/a.png"),
        "http://localhost:" + home.Url("/a.png").substr(home.Url("/a.png").rfind(':') + 1)}) {
    SCOPED_TRACE(url);
    auto got = FetchRemoteImage(url, only_other);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(), "the address is on this computer or its local network");
  }
  // Without a test policy, nothing local at all.
  auto plain = FetchRemoteImage(other.Url("/b.png"));
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().Text(), "the address is on this computer or its local network");
  EXPECT_EQ(home.hits(), 0);  // never asked: a local address is refused before it is dialled
}

TEST(RemoteImageNameTest, Names) {
  std::tm local{};
  // Years count from 1900 and months from 0, so this is 2026-12-31. The single-digit time shows
  // the zero padding.
  local.tm_year = 126;
  local.tm_mon = 11;
  local.tm_mday = 31;
  local.tm_hour = 1;
  local.tm_min = 2;
  local.tm_sec = 3;
  // Covers an extension kept, replaced and added, addresses that leave no stem, a trailing slash,
  // and image/tiff, which has no extension of its own in the table and so keeps ".tiff".
  struct Row {
    std::string address, media, name;
  } rows[] = {
      {"https://x.org/a/photo.JPEG", "image/jpeg", "photo.jpeg"},
      {"https://x.org/photo.php", "image/png", "photo.png"},
      {"https://x.org/img", "image/webp", "img.webp"},
      {"https://x.org/", "image/gif", "pasted-2026-12-31-010203.gif"},
      {"https://x.org", "image/gif", "pasted-2026-12-31-010203.gif"},
      {"https://x.org/x.tiff", "image/tiff", "x.tiff"},
      {"https://x.org/dir/pic.PNG/", "image/png", "pic.png"},
      {"https://x.org/.", "image/svg+xml", "pasted-2026-12-31-010203.svg"},
  };
  for (const Row& r : rows) {
    auto a = webcapture::ParseAddress(r.address);
    ASSERT_TRUE(a.has_value()) << r.address;
    EXPECT_EQ(RemoteImageName(*a, r.media, local), r.name) << r.address;
  }
}

TEST(AddressClassTest, LocalAddresses) {
  for (const char* local : {"127.0.0.1",   "10.1.2.3",         "172.16.0.1",      "172.31.255.255",
                            "192.168.1.1", "169.254.169.254",  "100.64.0.1",      "100.127.255.255",
                            "0.0.0.0",     "224.0.0.1",        "255.255.255.255", "::1",
                            "::",          "fe80::1",          "fc00::1",         "fd12::3",
                            "ff02::1",     "::ffff:127.0.0.1", "::ffff:10.0.0.1", "junk"}) {
    EXPECT_TRUE(IsLocalAddress(local)) << local;
  }
  for (const char* remote : {"8.8.8.8", "172.32.0.1", "100.128.0.1", "192.169.0.1",
                             "2606:4700::1111", "::ffff:1.1.1.1"}) {
    EXPECT_FALSE(IsLocalAddress(remote)) << remote;
  }
}

// IPv6 forms that reach an IPv4 address, or a site of their own, are as local as what they reach.
TEST(AddressClassTest, IPv6FormsOfLocalAddresses) {
  for (const char* local :
       {"64:ff9b::7f00:1", "64:ff9b::10.0.0.1", "64:ff9b::192.168.1.1", "64:ff9b:1::8.8.8.8",
        "2002:7f00:1::1", "2002:c0a8:101::1", "2002:a9fe:a9fe::", "fec0::1", "feff::1",
        "::127.0.0.1", "::10.0.0.1", "::169.254.169.254"}) {
    EXPECT_TRUE(IsLocalAddress(local)) << local;
  }
  for (const char* remote : {"64:ff9b::8.8.8.8", "2002:808:808::1", "::8.8.8.8", "2001:db9::1"}) {
    EXPECT_FALSE(IsLocalAddress(remote)) << remote;
  }
}

}  // namespace
}  // namespace tavry::remoteimage
