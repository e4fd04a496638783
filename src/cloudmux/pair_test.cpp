// Two devices' sessions through a relay, over each kind of connection a session may run on.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "cloudmux/dialled_pair_test_util.h"
#include "cloudmux/fake_node_test_util.h"
#include "cloudmux/pipe_test_util.h"
#include "cloudmux/relay_test_util.h"
#include "cloudmux/session.h"

namespace tavry::cloudmux {
namespace {

using std::chrono::seconds;
using ConnPair = std::pair<std::unique_ptr<base::NetConn>, std::unique_ptr<base::NetConn>>;

const Name kMine{TestRendezvous(1), TestDevice(3)};

std::string Pattern(char seed, size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(seed + i * 13 + i / 7);
  return bytes;
}

std::string ReadAll(Stream& stream, size_t total) {
  std::string got;
  std::vector<char> buffer(10000);
  while (got.size() < total) {
    auto n = stream.Read(buffer);
    if (!n.ok()) break;
    got.append(buffer.data(), *n);
  }
  return got;
}

class SessionPair : public ::testing::TestWithParam<const char*> {
 protected:
  static ConnPair Connect() {
    std::string kind = GetParam();
    if (kind == "pipe") return Pipe();
    auto pair =
        DialledPair(kind == "tcp" ? wsconn::Transport::kTcp : wsconn::Transport::kWebSocket);
    if (!pair.ok()) {
      ADD_FAILURE() << pair.error().Text();
      return Pipe();
    }
    return std::move(*pair);
  }
};

// Each side writes three windows' worth to the other at once: only credit that each reader
// really grants lets the bytes through, in order and whole.
TEST_P(SessionPair, StreamsBetweenTwoDevicesCarryMoreThanTheirWindowBothWays) {
  base::Mutex mu;
  base::CondVar arrived;
  std::shared_ptr<Stream> incoming;
  auto [a_device, a_node] = Connect();
  auto [b_device, b_node] = Connect();
  std::vector<std::unique_ptr<base::NetConn>> links;
  links.push_back(std::move(a_node));
  links.push_back(std::move(b_node));
  TestRelay relay(std::move(links));
  Session a(std::move(a_device));
  Session b(std::move(b_device));
  ASSERT_TRUE(b.Register(kMine.rendezvous, kMine.device, [&](std::shared_ptr<Stream> stream) {
                 base::MutexLock lock(mu);
                 incoming = std::move(stream);
                 arrived.NotifyAll();
               }).ok());
  // The registration and the open travel on different links: the open waits until the relay
  // has taken the registration in, for up to 30 s.
  for (int i = 0; i < 3000 && !relay.Knows(kMine); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  base::Result<std::shared_ptr<Stream>> outgoing =
      a.Open(kMine.rendezvous, kMine.device, seconds(30));
  ASSERT_TRUE(outgoing.ok()) << outgoing.error().Text();
  {
    base::MutexLock lock(mu);
    ASSERT_TRUE(arrived.WaitFor(lock, seconds(30), [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu) {
      return incoming != nullptr;
    }));
  }

  const std::string there = Pattern(1, 3 * kInitialCredit + 12345);
  const std::string back = Pattern(2, 3 * kInitialCredit + 12345);
  auto send_there = std::async(std::launch::async, [&] { return (*outgoing)->Write(there); });
  auto send_back = std::async(std::launch::async, [&] { return incoming->Write(back); });
  auto got_there = std::async(std::launch::async, [&] { return ReadAll(*incoming, there.size()); });
  EXPECT_TRUE(ReadAll(**outgoing, back.size()) == back);
  EXPECT_TRUE(got_there.get() == there);
  EXPECT_TRUE(send_there.get().ok());
  EXPECT_TRUE(send_back.get().ok());

  // A close on one side reaches the other as the end of its stream.
  ASSERT_TRUE((*outgoing)->Close().ok());
  char byte;
  EXPECT_TRUE(base::Is(incoming->Read({&byte, 1}).error(), base::ErrEndOfStream));
}

INSTANTIATE_TEST_SUITE_P(Connections, SessionPair, ::testing::Values("pipe", "tcp", "websocket"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tavry::cloudmux
