/*
 * Checks how raw answer bytes become a status, a body and the keep flag, and how a failed dial
 * reads, with no door running. A table of byte strings goes through ParseAnswer, each taken as all
 * that was received, so bytes that stop early stand for a connection that ended. The second test
 * dials a path that is not there and compares the error's whole text.
 */
#include "cli/socket_http.h"

#include <gtest/gtest.h>

namespace tavry::cli {
namespace {

TEST(SocketHttp, AnswersFramedEveryWayHttpFramesThem) {
  struct Case {
    std::string bytes;
    int status;
    std::string body;  // or the error's text when status is 0
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello and more", 200, "hello"},
      {"HTTP/1.1 404 Not Found\r\ncontent-length:0\r\n\r\n", 404, ""},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
       200, "abcde"},
      {"HTTP/1.0 200 OK\r\n\r\nto the end", 200, "to the end"},
      {"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", 200, "ok"},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 202 Accepted\r\nContent-Length: 0\r\n\r\n", 202, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nshort", 0,
       "the door's answer ended before its length"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n", 0,
       "the answer is over the 16 bytes it may hold"},
      {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", 0,
       "the door's answer does not read as HTTP"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 0,
       "the door's answer has a broken chunk"},
      {"SSH-2.0-OpenSSH\r\n\r\n", 0, "the door's answer does not read as HTTP"},
      {"HTTP/1.1 200 OK\r\nContent-Le", 0, "the door's answer broke off"},
      {"", 0, "the door closed the connection before answering"},
  };
  for (const Case& c : cases) {
    // The cap of 16 bytes tells two refusals apart: a declared length of 20 is over it and must
    // fail as too big although no body byte came, while 11 fits and must fail because just five
    // bytes arrived.
    auto got = ParseAnswer(c.bytes, 16);
    if (c.status == 0) {
      ASSERT_FALSE(got.ok()) << c.bytes;
      EXPECT_EQ(got.error().Text(), c.body) << c.bytes;
      // A refused answer has no value, so the checks of status, body and keep below must not be
      // reached.
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.bytes << ": " << got.error().Text();
    EXPECT_EQ(got->status, c.status) << c.bytes;
    EXPECT_EQ(got->body, c.body) << c.bytes;
    // Only an HTTP/1.1 answer framed by its length or chunks leaves the connection for another.
    EXPECT_EQ(got->keep, c.bytes.find("HTTP/1.0") == std::string::npos &&
                             c.bytes.find("close") == std::string::npos)
        << c.bytes;
  }
}

TEST(SocketHttp, NoDoorIsAnErrorNamingTheSocket) {
  auto got = DialSocket("/nonexistent/tavry/agents.sock");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(),
            "connect /nonexistent/tavry/agents.sock: no such file or directory");
}

}  // namespace
}  // namespace tavry::cli
