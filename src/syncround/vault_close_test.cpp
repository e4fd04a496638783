// A vault's close while its round, its node presence and its early sessions wait on a node that
// never answers, or on an address where nothing listens: the close cuts them short.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "syncround/devices_test_util.h"

namespace tavry::syncround {
namespace {

using namespace std::chrono_literals;
using testing::Devices;
using testing::Eventually;

// A TCP port on 127.0.0.1 whose connections the kernel completes but nobody ever reads or
// writes; with `listening` false, a port where nothing listens.
class DeadNode {
 public:
  explicit DeadNode(bool listening) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&at), len), 0);
    EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &len), 0);
    port_ = ntohs(at.sin_port);
    if (listening) {
      EXPECT_EQ(listen(fd_, 64), 0);
    }
  }
  ~DeadNode() { close(fd_); }
  std::string Address() const { return "localhost:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class CloseCutsShort : public Devices, public ::testing::WithParamInterface<bool> {};

TEST_P(CloseCutsShort, AVaultWhoseNodeDoesNotAnswerClosesAtOnce) {
  Make(1);
  DeadNode dead(GetParam());
  testing::Device& d = dev(0);
  d.vault->sync().cloud().SetCloudURL(dead.Address());
  // Rounds asked for from every side, as the program asks: the start, a window, sync now.
  d.vault->sync().rounds().SyncStartupChanges();
  std::jthread asking([&] { (void)Round(0); });
  // Against a port where nothing listens the round may have ended already.
  reconcile::SyncRounds& rounds = d.vault->sync().rounds();
  ASSERT_TRUE(Eventually(
      [&] { return rounds.WholeRoundRunning() || rounds.state().LastWholeRound().second != 0; }));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(d.vault->Close().ok());
  const auto took = std::chrono::steady_clock::now() - start;
  asking.join();
  std::cout << "close took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
            << " ms\n";
  // A dial takes 4 s to give up on such a node, and the round and node presence make several: a
  // close that waited for even one would take longer than this.
  EXPECT_LT(took, 4s);
}

INSTANTIATE_TEST_SUITE_P(Node, CloseCutsShort, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Silent" : "NotListening"; });

}  // namespace
}  // namespace tavry::syncround
